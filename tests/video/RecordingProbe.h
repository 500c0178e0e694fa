// Looks into finished recordings with the ffprobe/ffmpeg tools, and paints
// known pictures on the test X server's root window.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QVector>
#include <vector>

#include "TestTools.h"

struct StreamProbe {
    QString codec;
    QString type;
    int width = 0;
    int height = 0;
    QString pixFmt;
    int sampleRate = 0;
    int channels = 0;
    qint64 frames = 0;
    double duration = 0;
};

struct FileProbe {
    bool ok = false;
    QString formatName;
    double duration = 0;
    QVector<StreamProbe> streams;
};

// Streams with decoded frame counts (-count_frames).
FileProbe probeFile(const QString &path);

// The colour tags of the first video stream as ffprobe names them
// (color_range, color_space, color_transfer, color_primaries).
struct ColourTags
{
    QString range, space, transfer, primaries;
};
ColourTags colourTags(const QString &path);

// One picture of a file's first video stream as it is stored (YUV 4:2:0),
// turned into RGB by hand with a given matrix, so a test decides which
// matrix and range the numbers are read with.
struct YuvPicture
{
    int width = 0, height = 0;
    QByteArray planes; // Y, then U and V, rows without padding
    bool isNull() const { return planes.isEmpty(); }
    // matrix: "bt709", or BT.601 ("smpte170m", "bt470bg"); limited: "tv" range.
    QColor rgbAt(QPoint at, const QString &matrix, bool limited) const;
};
YuvPicture yuvAt(const QString &path, double t);
// One decoded picture at time t (seconds), as RGB888; null on failure.
QImage frameAt(const QString &path, double t);
// Power of one frequency (Goertzel) over samples[from, from + count) of a
// track decoded with testtools::decodeMono.
double tonePower(const std::vector<float> &samples, int from, int count, double freq, int rate);
// Renders text with FFmpeg's drawtext the literal way (from a file, no
// expansion) on black, as a reference picture; null on failure.
QImage referenceText(const QString &fontFile, const QString &text, int fontSize, QSize size);

// Bounding box of the pixels that satisfy pred; empty when none.
template <typename Pred> QRect boundingBox(const QImage &img, Pred pred)
{
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y) {
        const uchar *row = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            const uchar *p = row + x * 3;
            if (pred(p[0], p[1], p[2])) {
                l = qMin(l, x);
                r = qMax(r, x);
                t = qMin(t, y);
                b = qMax(b, y);
            }
        }
    }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

// The root window of $DISPLAY shows img (tiled from the top-left corner)
// until the next call; XSync'ed before returning.
bool paintRoot(const QImage &img);
