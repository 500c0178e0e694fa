// The row of a mode that records the monitor chosen in "录制屏幕", as full
// screen does (WholeScreenModes.cpp): game recording and instant replay are
// such modes with a name and a picture of their own.
#pragma once

#include "ui/session/RecordModeRow.h"

RecordModeRow wholeScreenRow(int mode, const char *logName, const QString &text, const char *button,
    const QString &image);
