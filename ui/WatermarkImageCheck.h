// The image watermark's file is chosen once and may be moved or deleted
// later; a start asks before it records without it.
#pragma once

#include <QString>

class QWidget;

// True when path names a regular file (a link to one is fine) of at most
// kWatermarkImageMaxBytes holding an image that can be read. Never blocks on
// a FIFO or a device: those are not usable (engine/video/WatermarkImage.h).
bool watermarkImageUsable(const QString &path);

enum class WatermarkStart { AsSet, WithoutWatermark, Cancel };

// With an image watermark whose file is missing or unreadable, asks whether
// to record without it; otherwise records as set.
WatermarkStart checkWatermarkBeforeStart(QWidget *owner);
