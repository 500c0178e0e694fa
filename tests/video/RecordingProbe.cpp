/*
 * Helpers that check a recording from outside: they run ffprobe and ffmpeg through testtools::run,
 * parse the JSON or raw bytes into plain structs and QImages, and paint the X root window.
 * probeFile is the base: yuvAt and frameAt call it first for the first stream's size and format,
 * then ask ffmpeg for one raw frame and reject any output whose byte count does not match.
 * tonePower measures one frequency in decoded samples, and referenceText renders text with
 * ffmpeg's drawtext to compare against. Failure gives an empty tag set, a null picture or a false
 * flag rather than an error.
 */
#include "RecordingProbe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <cmath>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
// The tool's output; empty (and the reason logged) when it failed.
QByteArray run(const QString &program, const QStringList &args)
{
    const testtools::Run r = testtools::run(program, args);
    // A failed tool returns an empty array, so callers cannot tell it apart from a tool that
    // succeeded with no output.
    if (r.exitCode != 0) {
        qWarning() << program << args << "failed:" << r.err.left(2000);
        return QByteArray();
    }
    return r.out;
}
}  // namespace

FileProbe probeFile(const QString &path)
{
    FileProbe result;
    // -count_frames makes ffprobe decode every stream, so nb_read_frames is a real count of frames
    // rather than a header value; this is slower on long files.
    const QByteArray out = run("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                           "stream=codec_name,codec_type,width,height,pix_fmt,"
                                           "sample_rate,channels,nb_read_frames,duration:"
                                           "format=duration,format_name",
                                           "-of", "json", path});
    // ok stays false here, which lets callers tell a failed probe from a file with no streams.
    if (out.isEmpty())
        return result;
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    result.formatName = root["format"].toObject()["format_name"].toString();
    // ffprobe's JSON gives durations, sample rates and frame counts as strings, hence toString()
    // before converting; width, height and channels come as numbers.
    result.duration = root["format"].toObject()["duration"].toString().toDouble();
    for (const QJsonValue &v : root["streams"].toArray()) {
        const QJsonObject s = v.toObject();
        StreamProbe sp;
        sp.codec = s["codec_name"].toString();
        sp.type = s["codec_type"].toString();
        sp.width = s["width"].toInt();
        sp.height = s["height"].toInt();
        sp.pixFmt = s["pix_fmt"].toString();
        sp.sampleRate = s["sample_rate"].toString().toInt();
        sp.channels = s["channels"].toInt();
        sp.frames = s["nb_read_frames"].toString().toLongLong();
        sp.duration = s["duration"].toString().toDouble();
        result.streams << sp;
    }
    result.ok = true;
    return result;
}

ColourTags colourTags(const QString &path)
{
    ColourTags tags;
    const QByteArray out = run("ffprobe",
        { "-v", "error", "-select_streams", "v:0", "-show_entries",
            "stream=color_range,color_space,color_transfer,color_primaries", "-of", "json", path });
    // On failure out is empty, the parsed document is null and streams is empty, so every tag
    // stays an empty string.
    const QJsonArray streams = QJsonDocument::fromJson(out).object()["streams"].toArray();
    if (streams.isEmpty())
        return tags;
    const QJsonObject s = streams.first().toObject();
    tags.range = s["color_range"].toString();
    tags.space = s["color_space"].toString();
    tags.transfer = s["color_transfer"].toString();
    tags.primaries = s["color_primaries"].toString();
    return tags;
}

YuvPicture yuvAt(const QString &path, double t)
{
    YuvPicture pic;
    const FileProbe probe = probeFile(path);
    // Only yuv420p is accepted because rgbAt assumes that plane layout.
    if (!probe.ok || probe.streams.isEmpty() || probe.streams[0].pixFmt != "yuv420p")
        return pic;
    const int w = probe.streams[0].width, h = probe.streams[0].height;
    // The stream's own format: the planes come out as stored, unconverted.
    const QByteArray raw = run("ffmpeg",
        { "-v", "error", "-ss", QString::number(t), "-i", path, "-frames:v", "1", "-f", "rawvideo",
            "-pix_fmt", "yuv420p", "-" });
    // Full luma plus two quarter-size chroma planes; for 3840x2160 that is 8294400 * 3 / 2 =
    // 12441600 bytes.
    if (raw.size() != w * h * 3 / 2)
        return pic;
    pic.width = w;
    pic.height = h;
    pic.planes = raw;
    return pic;
}

QColor YuvPicture::rgbAt(QPoint at, const QString &matrix, bool limited) const
{
    if (isNull() || at.x() < 0 || at.y() < 0 || at.x() >= width || at.y() >= height)
        return QColor();
    const auto *d = reinterpret_cast<const uchar *>(planes.constData());
    const int y = d[at.y() * width + at.x()];
    // Each chroma sample covers a 2x2 block of pixels; with width 8, pixel (5,3) reads chroma
    // index 1 * 4 + 2 = 6.
    const int chroma = (at.y() / 2) * (width / 2) + at.x() / 2;
    // The U plane starts right after the luma plane, and the V plane starts a quarter-plane later
    // at width * height * 5 / 4.
    const int u = d[width * height + chroma];
    const int v = d[width * height * 5 / 4 + chroma];
    const bool bt709 = matrix == "bt709";
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    // Limited range puts luma in 16..235 (a span of 219) and chroma in 16..240 around 128 (a span
    // of 224), so y = 235 gives luma 1.0.
    const double luma = limited ? (y - 16) / 219.0 : y / 255.0;
    const double cb = limited ? (u - 128) / 224.0 : (u - 128) / 255.0;
    const double cr = limited ? (v - 128) / 224.0 : (v - 128) / 255.0;
    const double r = luma + 2 * (1 - kr) * cr;
    const double b = luma + 2 * (1 - kb) * cb;
    // Green is solved from luma = kr*r + kg*g + kb*b once red and blue are known.
    const double g = (luma - kr * r - kb * b) / kg;
    auto level = [](double x) { return qBound(0, int(std::lround(x * 255)), 255); };
    return QColor(level(r), level(g), level(b));
}

QImage frameAt(const QString &path, double t)
{
    const FileProbe probe = probeFile(path);
    if (!probe.ok || probe.streams.isEmpty())
        return QImage();
    const int w = probe.streams[0].width, h = probe.streams[0].height;
    const QByteArray raw = run("ffmpeg", {"-v", "error", "-ss", QString::number(t), "-i", path,
                                          "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                          "-"});
    if (raw.size() != w * h * 3)
        return QImage();
    QImage img(w, h, QImage::Format_RGB888);
    // Rows are copied one by one because QImage pads each scanline to 4 bytes: a width of 5 holds
    // 15 bytes of pixels in a 16-byte line.
    for (int y = 0; y < h; ++y)
        memcpy(img.scanLine(y), raw.constData() + y * w * 3, w * 3);
    return img;
}

double tonePower(const std::vector<float> &samples, int from, int count, double freq, int rate)
{
    // A Goertzel filter: k = 2cos(2*pi*freq/rate) drives the recurrence, and the final expression
    // gives the squared magnitude at freq.
    const double k = 2.0 * std::cos(2.0 * M_PI * freq / rate);
    double s1 = 0, s2 = 0;
    const int end = qMin(int(samples.size()), from + count);
    for (int i = from; i < end; ++i) {
        const double s0 = samples[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // At least 1, so an empty or out-of-range window divides by 1 and returns 0 instead of
    // dividing by zero.
    const int n = qMax(1, end - from);
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (double(n) * n);
}

QImage referenceText(const QString &fontFile, const QString &text, int fontSize, QSize size)
{
    QTemporaryFile textFile;
    if (!textFile.open())
        return QImage();
    textFile.write(text.toUtf8());
    // Flushed so that ffmpeg, reading the file by name, sees the whole text.
    textFile.flush();
    // textfile= and a plain font path: no user text passes the filter syntax.
    const QString filter = QStringLiteral("drawtext=fontfile=%1:textfile=%2:expansion=none:x=50:"
                                          "y=50:fontsize=%3:fontcolor=#FF0000:shadowy=1")
                               .arg(fontFile, textFile.fileName())
                               .arg(fontSize);
    const QByteArray raw =
        run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                       QStringLiteral("color=c=black:s=%1x%2:d=1").arg(size.width()).arg(size.height()),
                       "-vf", filter, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (raw.size() != size.width() * size.height() * 3)
        return QImage();
    QImage img(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        memcpy(img.scanLine(y), raw.constData() + y * size.width() * 3, size.width() * 3);
    return img;
}

bool paintRoot(const QImage &source)
{
    // The connection and the pixmap persist between calls; each call frees the previous pixmap
    // before creating one the size of the new image.
    static Display *display = nullptr;
    static Pixmap pixmap = 0;
    if (!display)
        display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    QImage img = source.convertToFormat(QImage::Format_RGB32);
    if (pixmap)
        XFreePixmap(display, pixmap);
    pixmap = XCreatePixmap(display, root, img.width(), img.height(), DefaultDepth(display, screen));
    // The XImage wraps img's pixels without copying them, using Qt's own bytes per line as the row
    // stride.
    XImage *ximage = XCreateImage(display, DefaultVisual(display, screen),
                                  DefaultDepth(display, screen), ZPixmap, 0,
                                  reinterpret_cast<char *>(img.bits()), img.width(), img.height(),
                                  32, img.bytesPerLine());
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, ximage, 0, 0, 0, 0, img.width(), img.height());
    XFreeGC(display, gc);
    ximage->data = nullptr;  // owned by img
    // With data cleared, only the XImage struct is released.
    XDestroyImage(ximage);
    // Setting the background and then clearing the window repaints the root with the new pixmap;
    // XSync waits until the server has done it, so the picture is on screen before returning.
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    XSync(display, False);
    return true;
}
