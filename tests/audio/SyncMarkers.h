// Sound and picture markers for measuring A/V sync through the real program:
// a thread plays a 2 kHz beep into a sink at a fixed period and paints a
// white square on the root window at the instant the beep's first sample
// reaches the sink (the playback latency reported by the server accounted
// for). measureSync() finds flash and beep onsets in the recorded file (frame
// times from the file, so gaps count) and pairs them.
// Shared by the sync test (tests/audio) and the sync benchmark (bench/).
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <X11/Xlib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <pulse/simple.h>
#include <thread>
#include <vector>

namespace syncmarkers {

struct Square {
    int x = 100, y = 100, size = 200;
};

class MarkerPlayer
{
public:
    // First beep after firstMs, then one every periodMs.
    MarkerPlayer(const QString &sink, Square square, int firstMs, int periodMs)
    {
        thread = std::thread([=] { loop(sink, square, firstMs, periodMs); });
    }
    ~MarkerPlayer() { stop(); }
    void stop()
    {
        quit = true;
        if (thread.joinable())
            thread.join();
    }
    int beeps() const { return played.load(); }
    bool failed() const { return broken.load(); }

private:
    void loop(const QString &sink, Square sq, int firstMs, int periodMs)
    {
        using Clock = std::chrono::steady_clock;
        pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, 44100, 1};
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(30000, &sampleFormat));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        int error = 0;
        const QByteArray sinkName = sink.toUtf8();
        pa_simple *pa = pa_simple_new(nullptr, "vantorec-marker", PA_STREAM_PLAYBACK, sinkName.constData(),
                                      "marker", &sampleFormat, nullptr, &attr, &error);
        Display *dpy = XOpenDisplay(nullptr);
        if (!pa || !dpy) {
            fprintf(stderr, "marker: no sound stream or display\n");
            broken = true;
            if (pa)
                pa_simple_free(pa);
            if (dpy)
                XCloseDisplay(dpy);
            return;
        }
        Window root = DefaultRootWindow(dpy);
        GC gc = XCreateGC(dpy, root, 0, nullptr);
        auto paint = [&](unsigned long colour) {
            XSetForeground(dpy, gc, colour);
            XFillRectangle(dpy, root, gc, sq.x, sq.y, unsigned(sq.size), unsigned(sq.size));
            XFlush(dpy);
        };
        paint(BlackPixel(dpy, 0));

        const int chunk = 441; // 10 ms
        std::vector<int16_t> silence(chunk, 0), beep(4410);
        for (size_t i = 0; i < beep.size(); ++i)
            beep[i] = int16_t(16000 * std::sin(2 * M_PI * 2000 * double(i) / 44100));
        auto nextBeep = Clock::now() + std::chrono::milliseconds(firstMs);
        size_t beepPos = beep.size();
        Clock::time_point flashAt{}, offAt{};
        bool flashPending = false, flashOn = false;
        while (!quit.load()) {
            const auto now = Clock::now();
            if (beepPos >= beep.size() && now >= nextBeep) {
                // Everything written so far plays first: the beep starts when it is through.
                const pa_usec_t latency = pa_simple_get_latency(pa, &error);
                flashAt = now + std::chrono::microseconds(latency);
                flashPending = true;
                beepPos = 0;
                nextBeep += std::chrono::milliseconds(periodMs);
                ++played;
            }
            if (beepPos < beep.size()) {
                pa_simple_write(pa, beep.data() + beepPos, chunk * sizeof(int16_t), &error);
                beepPos += chunk;
            } else {
                pa_simple_write(pa, silence.data(), chunk * sizeof(int16_t), &error);
            }
            const auto after = Clock::now();
            if (flashPending && after >= flashAt) {
                paint(WhitePixel(dpy, 0));
                flashPending = false;
                flashOn = true;
                offAt = flashAt + std::chrono::milliseconds(std::min(500, periodMs / 3));
            }
            if (flashOn && after >= offAt) {
                paint(BlackPixel(dpy, 0));
                flashOn = false;
            }
        }
        paint(BlackPixel(dpy, 0));
        XFreeGC(dpy, gc);
        XCloseDisplay(dpy);
        pa_simple_drain(pa, &error);
        pa_simple_free(pa);
    }

    std::thread thread;
    std::atomic<bool> quit{false};
    std::atomic<int> played{0};
    std::atomic<bool> broken{false};
};

struct SyncFigures {
    int frames = 0;
    double videoSeconds = 0;
    double audioSeconds = 0;
    int flashes = 0;
    int onsets = 0;
    std::vector<double> times;   // beep onsets that found a flash, s
    std::vector<double> offsets; // beep minus flash, half a frame added, s
    std::vector<double> frameTimes;
    double mean = 0, sd = 0, lo = 0, hi = 0, slopeMsPerMin = 0;
    double spread() const { return hi - lo; }

    // A long recording held to the figures of a short one: over every run of
    // `count` consecutive markers (all of them when there are fewer), the
    // largest |mean| and the widest spread. The range of many offsets grows
    // with their number alone, while a drift shows as a run's mean.
    struct Runs {
        double worstMean = 0, widestSpread = 0;
    };
    Runs runsOf(size_t count) const
    {
        Runs r;
        if (offsets.empty() || count == 0)
            return r;
        count = std::min(count, offsets.size());
        for (size_t first = 0; first + count <= offsets.size(); ++first) {
            double sum = 0, low = 1e9, high = -1e9;
            for (size_t i = first; i < first + count; ++i) {
                sum += offsets[i];
                low = std::min(low, offsets[i]);
                high = std::max(high, offsets[i]);
            }
            r.worstMean = std::max(r.worstMean, std::fabs(sum / double(count)));
            r.widestSpread = std::max(r.widestSpread, high - low);
        }
        return r;
    }
};

inline QByteArray runTool(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(-1);
    return p.readAllStandardOutput();
}

// crop: the square as it appears in the file ("w:h:x:y" of its middle part).
// Beeps before fromSeconds in the file are left out of the figures.
// audioTrack: which sound track to read (0 the first); -1 lets ffmpeg choose.
inline SyncFigures measureSync(const QString &path, int fps, const QString &crop, double fromSeconds = 0,
                               int audioTrack = -1)
{
    SyncFigures r;
    // Frame times as stored (gaps included) and the square's brightness per frame.
    const QList<QByteArray> lines = runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                        "frame=pts_time", "-of", "csv=p=0", path})
                                        .split('\n');
    for (const QByteArray &line : lines) {
        if (!line.trimmed().isEmpty())
            r.frameTimes.push_back(line.trimmed().toDouble());
    }
    const QByteArray luma = runTool("ffmpeg", {"-v", "error", "-i", path, "-an", "-vf", "crop=" + crop + ",scale=1:1",
                                               "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    r.frames = int(std::min<size_t>(size_t(luma.size()), r.frameTimes.size()));
    r.videoSeconds = r.frames ? r.frameTimes[size_t(r.frames) - 1] + 1.0 / fps : 0;
    std::vector<double> flashes;
    for (int i = 1; i < r.frames; ++i) {
        if (uint8_t(luma[i]) > 128 && uint8_t(luma[i - 1]) <= 128)
            flashes.push_back(r.frameTimes[size_t(i)]);
    }
    r.flashes = int(flashes.size());
    // Beep onsets: the first loud sample after at least half a second of quiet.
    QStringList decode{"-v", "error", "-i", path, "-vn"};
    if (audioTrack >= 0)
        decode << "-map" << QStringLiteral("0:a:%1").arg(audioTrack);
    decode << "-ac" << "1" << "-ar" << "16000" << "-f" << "f32le" << "-";
    const QByteArray pcm = runTool("ffmpeg", decode);
    const float *a = reinterpret_cast<const float *>(pcm.constData());
    const size_t n = size_t(pcm.size()) / sizeof(float);
    r.audioSeconds = double(n) / 16000;
    std::vector<double> onsets;
    size_t lastLoud = 0;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        if (std::fabs(a[i]) > 0.1f) {
            if (!any || i - lastLoud > 8000)
                onsets.push_back(double(i) / 16000);
            lastLoud = i;
            any = true;
        }
    }
    r.onsets = int(onsets.size());
    // A flash shows in the first frame grabbed after it: on average half a
    // frame late, which is added back.
    for (double on : onsets) {
        if (on < fromSeconds)
            continue;
        double best = 1e9;
        for (double f : flashes) {
            if (std::fabs(on - f) < std::fabs(best))
                best = on - f;
        }
        if (std::fabs(best) < 0.5) {
            r.times.push_back(on);
            r.offsets.push_back(best + 0.5 / fps);
        }
    }
    if (r.offsets.empty())
        return r;
    double tm = 0;
    for (size_t i = 0; i < r.offsets.size(); ++i) {
        r.mean += r.offsets[i];
        tm += r.times[i];
    }
    r.mean /= double(r.offsets.size());
    tm /= double(r.offsets.size());
    double var = 0, sxy = 0, sxx = 0;
    r.lo = 1e9;
    r.hi = -1e9;
    for (size_t i = 0; i < r.offsets.size(); ++i) {
        var += (r.offsets[i] - r.mean) * (r.offsets[i] - r.mean);
        sxy += (r.times[i] - tm) * (r.offsets[i] - r.mean);
        sxx += (r.times[i] - tm) * (r.times[i] - tm);
        r.lo = std::min(r.lo, r.offsets[i]);
        r.hi = std::max(r.hi, r.offsets[i]);
    }
    r.sd = std::sqrt(var / double(r.offsets.size()));
    r.slopeMsPerMin = sxx > 0 ? sxy / sxx * 60000 : 0;
    return r;
}

} // namespace syncmarkers
