// Small shared helpers. All are safe to call from any thread; getSaveDir is
// used by the recordings scanner thread as well as the GUI thread.
#pragma once

#include <QColor>
#include <QString>

// "hh:mm:ss", or "--:--:--" for a length that could not be read (negative).
QString formatDuration(double seconds);
QString formatSize(qint64 bytes);
// The folder recordings go to: the saveDir setting, else (or when it cannot be
// created) the desktop folder + "/Orvanta". Created when missing.
QString getSaveDir();
QString defaultSaveDir();
bool isDirWritable(const QString &dir);
// Bytes free for this user on the file system holding `dir`, -1 when unknown.
qint64 freeDiskBytes(const QString &dir);
QString colorToHex(const QColor &color);
// Length in seconds of the first audio or video stream, or -1.
double getMediaDuration(const QString &path);
QString desktopPath();
