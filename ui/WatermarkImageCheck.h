// The image watermark's file is chosen once and may be moved or deleted
// later; a start asks before it records without it.
#pragma once

#include <QString>

class QWidget;

// True when path names an image file that can be read.
bool watermarkImageUsable(const QString &path);

enum class WatermarkStart { AsSet, WithoutWatermark, Cancel };

// With an image watermark whose file is missing or unreadable, asks whether
// to record without it; otherwise records as set.
WatermarkStart checkWatermarkBeforeStart(QWidget *owner);
