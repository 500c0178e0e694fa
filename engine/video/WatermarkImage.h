// The watermark image the user chose, read without ever waiting on it: the
// start's check and the filter graph run on the GUI thread, and a FIFO (or
// a link to one) opened for reading blocks until a writer comes, a device
// may never answer. Only a regular file of a sane size is read; links are
// followed (the user picked the name).
#pragma once

#include <QSize>
#include <QString>

// The largest watermark image file taken.
constexpr qint64 kWatermarkImageMaxBytes = qint64(64) << 20;

// True when `path` is a regular file of at most kWatermarkImageMaxBytes;
// `size` is the image's size there, invalid when Qt cannot read it (FFmpeg
// may still).
bool readWatermarkImage(const QString &path, QSize *size = nullptr);
