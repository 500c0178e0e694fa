// Audio/video sync of a screen recording with system sound. A marker thread
// plays a 2 kHz beep into the sink every 2.04 s and paints a white square on the
// screen at the instant the beep's first sample reaches the sink (the stream
// latency reported by the server accounted for). After the recording, flash
// frames and beep onsets are found in the file and compared.
//
//   audio_sync_bench [--seconds S] [--fps F] [--sink SINK]
// Run with bench/audio_bench.sh BUILD_DIR sync.
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <X11/Xlib.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <pulse/simple.h>
#include <thread>
#include <vector>

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "engine/video/Recorder.h"

namespace {

using Clock = std::chrono::steady_clock;

void marker(const QString &sink, std::atomic<bool> *stop, int *beeps)
{
    pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, 44100, 1};
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(30000, &sampleSpec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    QByteArray sinkName = sink.toUtf8();
    pa_simple *pa = pa_simple_new(nullptr, "vantorec-marker", PA_STREAM_PLAYBACK, sinkName.constData(), "marker",
                                  &sampleSpec, nullptr, &attr, &error);
    Display *dpy = XOpenDisplay(nullptr);
    if (!pa || !dpy) {
        fprintf(stderr, "marker: no sound stream or display\n");
        return;
    }
    Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    auto paint = [&](unsigned long colour) {
        XSetForeground(dpy, gc, colour);
        XFillRectangle(dpy, root, gc, 100, 100, 200, 200);
        XFlush(dpy);
    };
    paint(BlackPixel(dpy, 0));

    const int chunk = 441;  // 10 ms
    std::vector<int16_t> silence(chunk, 0), beep(4410);
    for (size_t i = 0; i < beep.size(); ++i)
        beep[i] = int16_t(16000 * std::sin(2 * M_PI * 2000 * double(i) / 44100));
    auto nextBeep = Clock::now() + std::chrono::seconds(1);
    size_t beepPos = beep.size();
    Clock::time_point flashAt{}, offAt{};
    bool flashPending = false, flashOn = false;
    while (!stop->load()) {
        const auto now = Clock::now();
        if (beepPos >= beep.size() && now >= nextBeep) {
            // Everything written so far plays first: the beep starts when it is through.
            const pa_usec_t latency = pa_simple_get_latency(pa, &error);
            flashAt = now + std::chrono::microseconds(latency);
            flashPending = true;
            beepPos = 0;
            // 2.04 s: not a whole number of frame intervals at 10 or 30 fps,
            // so the flashes fall at every phase of the interval and the
            // half-frame correction holds on average.
            nextBeep += std::chrono::milliseconds(2040);
            ++*beeps;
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
            offAt = flashAt + std::chrono::milliseconds(500);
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

QByteArray ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start("ffmpeg", args);
    p.waitForFinished(-1);
    return p.readAllStandardOutput();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"seconds", "recorded seconds", "S", "600"});
    parser.addOption({"fps", "frame rate", "F", "10"});
    parser.addOption({"sink", "system sound sink", "SINK", "spk"});
    parser.addOption({"keep", "keep the recording in DIR", "DIR"});
    parser.addHelpOption();
    parser.process(app);
    const int seconds = parser.value("seconds").toInt();
    const int fps = parser.value("fps").toInt();

    QTemporaryDir dir;
    ProjectSettings::setConfigDir(dir.filePath("config"));
    ProjectSettings *s = ProjectSettings::instance();
    s->setMicrophoneStatus(false);
    s->setSpeakerStatus(true);
    s->setOutputDeviceID(parser.value("sink"));
    s->setOutputDeviceName(parser.value("sink"));
    s->setWatermarkType(0);
    s->setIsDrawCursor(false);
    RecordModeHolder::set(RecordModeFullScreen);

    RecordFile file;
    file.dirPath = parser.isSet("keep") ? parser.value("keep") : dir.path();
    file.baseName = "sync";
    file.suffix = "mp4";
    file.fileName = "sync.mp4";
    file.filePath = file.dirPath + "/" + file.fileName;
    file.frameRate = fps;
    file.width = 640;
    file.height = 360;
    Recorder *recorder = Recorder::instance();
    if (!recorder->Init(file, RecordArea{0, 0, 1920, 1080})) {
        fprintf(stderr, "Init failed\n");
        return 1;
    }
    std::atomic<bool> stop{false};
    int beeps = 0;
    std::thread markerThread(marker, parser.value("sink"), &stop, &beeps);
    QThread::msleep(500);
    recorder->setState(RecordStateReady);
    recorder->resume();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000LL) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    const qint64 runningMs = timer.elapsed();
    recorder->stop();
    stop = true;
    markerThread.join();

    // Flash onsets: the square (100..300 on screen, a third of that in the file).
    const QByteArray luma = ffmpeg({"-v", "error", "-i", file.filePath, "-an", "-vf", "crop=40:40:47:47,scale=1:1",
                                    "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    std::vector<double> flashes;
    for (int i = 1; i < luma.size(); ++i) {
        if (uint8_t(luma[i]) > 128 && uint8_t(luma[i - 1]) <= 128)
            flashes.push_back(double(i) / fps);
    }
    // Beep onsets: the first loud sample after at least a second of quiet.
    const QByteArray pcm = ffmpeg({"-v", "error", "-i", file.filePath, "-vn", "-ac", "1", "-ar", "16000", "-f",
                                   "f32le", "-"});
    const float *a = reinterpret_cast<const float *>(pcm.constData());
    const size_t n = size_t(pcm.size()) / sizeof(float);
    std::vector<double> onsets;
    size_t lastLoud = 0;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        if (std::fabs(a[i]) > 0.1f) {
            if (!any || i - lastLoud > 16000)
                onsets.push_back(double(i) / 16000);
            lastLoud = i;
            any = true;
        }
    }
    // Pair each beep with the nearest flash.
    std::vector<double> t, off;
    for (double on : onsets) {
        double best = 1e9;
        for (double f : flashes) {
            if (std::fabs(on - f) < std::fabs(best))
                best = on - f;
        }
        if (std::fabs(best) < 1.0) {
            t.push_back(on);
            off.push_back(best);
        }
    }
    printf("running %.3f s, video frames %d (%.3f s), audio %.3f s\n", runningMs / 1000.0, int(luma.size()),
           double(luma.size()) / fps, double(n) / 16000);
    printf("beeps played %d, beeps found %zu, flashes found %zu, pairs %zu\n", beeps, onsets.size(),
           flashes.size(), off.size());
    if (off.size() < 3)
        return 1;
    double mean = 0, tm = 0;
    for (size_t i = 0; i < off.size(); ++i) {
        mean += off[i];
        tm += t[i];
    }
    mean /= double(off.size());
    tm /= double(off.size());
    double var = 0, sxy = 0, sxx = 0, lo = 1e9, hi = -1e9;
    for (size_t i = 0; i < off.size(); ++i) {
        var += (off[i] - mean) * (off[i] - mean);
        sxy += (t[i] - tm) * (off[i] - mean);
        sxx += (t[i] - tm) * (t[i] - tm);
        lo = std::min(lo, off[i]);
        hi = std::max(hi, off[i]);
    }
    const double sd = std::sqrt(var / double(off.size()));
    const double slope = sxx > 0 ? sxy / sxx : 0;
    // A flash shows in the first frame grabbed after it: on average half a
    // frame late, so a perfectly synced file reads -half a frame.
    printf("offset audio - video: mean %.1f ms (%.1f ms with the half-frame grab delay removed)\n", mean * 1000,
           (mean + 0.5 / fps) * 1000);
    printf("spread: sd %.1f ms, min %.1f ms, max %.1f ms (one frame = %.1f ms)\n", sd * 1000, lo * 1000, hi * 1000,
           1000.0 / fps);
    printf("drift: %.2f ms per minute over %.0f s\n", slope * 60000, t.back() - t.front());
    return 0;
}
