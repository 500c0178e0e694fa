// Companion of bench/long_run.sh, the hours-long recording through the real
// program.
//
//   long_run_tool markers SECONDS [SINK]
//       plays the sync test's markers (a 2 kHz beep into SINK every 2.04 s and
//       a white square on the root window at the same instant) and keeps a
//       band of the screen moving at 30 fps, so that every frame differs.
//   long_run_tool analyse FILE FPS WINDOW_SECONDS
//       frames missing over the whole file (from the stored packet times, no
//       decoding), and the A/V offset of the markers in the first and the last
//       WINDOW_SECONDS, each decoded on its own (an accurate seek trims sound
//       and picture at the same instant, so offsets inside a window hold).
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/audio/SyncMarkers.h"

namespace {

int runMarkers(int seconds, const QString &sink)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    syncmarkers::MarkerPlayer markers(sink, syncmarkers::Square{}, 1000, 2040);
    // Moving bars right of the middle, clear of the square at (100, 100).
    const int bx = 1500, by = 100, bw = 400, bh = 900;
    const auto start = std::chrono::steady_clock::now();
    for (int tick = 0;; ++tick) {
        const auto next = start + std::chrono::microseconds(tick * 33333LL);
        if (next - start > std::chrono::seconds(seconds))
            break;
        std::this_thread::sleep_until(next);
        for (int i = 0; i < 8; ++i) {
            const int y = by + (i * bh / 8 + tick * 7) % bh;
            XSetForeground(dpy, gc, (unsigned long)((tick * 2654435761u + unsigned(i) * 40503u) & 0xffffff));
            XFillRectangle(dpy, root, gc, bx, y, unsigned(bw), unsigned(std::min(bh / 8, by + bh - y)));
        }
        XFlush(dpy);
        if (markers.failed())
            break;
    }
    markers.stop();
    XFreeGC(dpy, gc);
    XCloseDisplay(dpy);
    printf("beeps played %d%s\n", markers.beeps(), markers.failed() ? " (markers failed)" : "");
    return markers.failed() ? 1 : 0;
}

QByteArray run(const QStringList &args, QByteArray *err = nullptr)
{
    QProcess p;
    p.start(args.first(), args.mid(1));
    p.waitForFinished(-1);
    if (err)
        *err = p.readAllStandardError();
    return p.readAllStandardOutput();
}

struct Window_ {
    int pairs = 0;
    double mean = 0, lo = 0, hi = 0;
};

// Offsets of the markers between from and from + length seconds of the file.
Window_ offsetsIn(const QString &path, int fps, double from, double length)
{
    const QString ss = QString::number(from, 'f', 3), t = QString::number(length, 'f', 3);
    QByteArray info;
    const QByteArray luma =
        run({"ffmpeg", "-v", "info", "-ss", ss, "-t", t, "-i", path, "-an", "-vf",
             "crop=40:40:180:180,scale=1:1,showinfo", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray",
             "-"},
            &info);
    std::vector<double> times;
    const QRegularExpression pts(QStringLiteral("pts_time:([0-9.]+)"));
    for (auto it = pts.globalMatch(QString::fromUtf8(info)); it.hasNext();)
        times.push_back(it.next().captured(1).toDouble());
    const size_t frames = std::min(times.size(), size_t(luma.size()));
    std::vector<double> flashes;
    for (size_t i = 1; i < frames; ++i) {
        if (uint8_t(luma[int(i)]) > 128 && uint8_t(luma[int(i - 1)]) <= 128)
            flashes.push_back(times[i]);
    }
    const QByteArray pcm =
        run({"ffmpeg", "-v", "error", "-ss", ss, "-t", t, "-i", path, "-vn", "-ac", "1", "-ar", "16000", "-f", "f32le", "-"});
    const float *a = reinterpret_cast<const float *>(pcm.constData());
    const size_t n = size_t(pcm.size()) / sizeof(float);
    Window_ w;
    w.lo = 1e9;
    w.hi = -1e9;
    size_t lastLoud = 0;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        if (std::fabs(a[i]) <= 0.1f)
            continue;
        if (!any || i - lastLoud > 8000) {
            const double on = double(i) / 16000;
            double best = 1e9;
            for (double f : flashes) {
                if (std::fabs(on - f) < std::fabs(best))
                    best = on - f;
            }
            if (std::fabs(best) < 0.5) {
                const double off = best + 0.5 / fps;
                ++w.pairs;
                w.mean += off;
                w.lo = std::min(w.lo, off);
                w.hi = std::max(w.hi, off);
            }
        }
        lastLoud = i;
        any = true;
    }
    if (w.pairs)
        w.mean /= w.pairs;
    return w;
}

int analyse(const QString &path, int fps, double window)
{
    std::vector<double> pts;
    const QList<QByteArray> lines = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "packet=pts_time", "-of", "csv=p=0", path})
                                        .split('\n');
    for (const QByteArray &l : lines) {
        if (!l.trimmed().isEmpty())
            pts.push_back(l.trimmed().toDouble());
    }
    std::sort(pts.begin(), pts.end());
    if (pts.size() < 2) {
        fprintf(stderr, "no video in %s\n", qPrintable(path));
        return 1;
    }
    long missing = 0, gaps = 0;
    for (size_t i = 1; i < pts.size(); ++i) {
        const double steps = (pts[i] - pts[i - 1]) * fps;
        if (steps > 1.5) {
            missing += std::lround(steps) - 1;
            ++gaps;
        }
    }
    const double duration = pts.back() + 1.0 / fps;
    printf("video frames %zu over %.1f s (%.0f intervals), frames missing between stored frames: %ld in %ld gaps\n",
           pts.size(), duration, duration * fps, missing, gaps);
    const Window_ first = offsetsIn(path, fps, 0, window);
    const Window_ last = offsetsIn(path, fps, std::max(0.0, duration - window), window);
    printf("offset audio - video, first %.0f s: mean %.1f ms (min %.1f, max %.1f; %d markers)\n", window,
           first.mean * 1000, first.lo * 1000, first.hi * 1000, first.pairs);
    printf("offset audio - video, last %.0f s: mean %.1f ms (min %.1f, max %.1f; %d markers)\n", window,
           last.mean * 1000, last.lo * 1000, last.hi * 1000, last.pairs);
    return first.pairs >= 3 && last.pairs >= 3 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == "markers")
        return runMarkers(args[2].toInt(), args.value(3, "spk"));
    if (args.size() >= 5 && args[1] == "analyse")
        return analyse(args[2], args[3].toInt(), args[4].toDouble());
    fprintf(stderr, "usage: long_run_tool markers SECONDS [SINK] | analyse FILE FPS WINDOW_SECONDS\n");
    return 2;
}
