// Where a recording reads the screen, asked at each start: the monitor (or
// the whole desktop) that full screen records, the region in device pixels,
// and the monitor the countdown shows on. In a Wayland session the picture is
// the portal's stream of the monitor the user shared, wherever it sits.
// GUI thread only.
#pragma once

#include <QRect>
#include <QString>

namespace RecordScreens {

// Device-pixel rectangle full screen and game record for the recordScreen
// setting `choice` (empty: the primary monitor). Empty when no screen can
// be had (a Wayland cast that was refused). `embedCursor`: the cursor setting,
// for a cast that paints the cursor into its frames.
QRect fullScreenRect(const QString &choice, bool embedCursor);
// The region frame's logical rectangle in device pixels.
QRect regionDeviceRect(const QRect &logical);
// The picked window's rectangle in device pixels (on Wayland: its window
// cast's size, at the origin). False when the window is gone.
bool windowDeviceRect(QRect *rect);
// The logical rectangle of the monitor a recording in `mode` shows on (the
// mode's row decides).
QRect countdownScreen(int mode, const QString &choice, const QRect &region);
// The monitor whole-screen modes record, as the user sees it.
QRect wholeScreenCountdown(const QString &choice);
// The monitor showing the picked window, else the primary one.
QRect windowCountdown();

} // namespace RecordScreens
