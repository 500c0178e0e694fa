// A full-screen recording of a 3840x2160 screen at 30 fps with the
// microphone and the system sound on, 30 s of running time, through the real
// Recorder with real capture threads. Raw 4K frames are large (12 MB each in
// YUV 4:2:0, 33 MB as grabbed), so the memory for frames in flight holds
// only a fraction of a second of them, while sound arrives in blocks of half
// a second: the video must never wait for the sound. Checked by the engine's
// own account: no frame dropped in the packet queue or the video FIFO, every
// frame interval of the running time either holds a frame or is counted as
// holding the picture before it, the file's frames are the encoder's, both
// sounds are in the track, and the picture is tagged BT.709, limited range.
//
// How many of the intervals get a frame of their own depends on the machine
// (x264 at 4K takes most of a core); the figures are printed, and
// bench/run_bench.sh measures them on a quiet machine.
//
// Runs on a private 3840x2160 X server: tests/on-screen.sh 3840x2160, inside
// tests/with-test-env.sh.
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "../audio/AudioTestUtil.h"
#include "../capture/LogCapture.h"
#include "RecordingProbe.h"
#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "engine/video/Recorder.h"

#include <X11/Xlib.h>

using namespace audiotest;

namespace {
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kFps = 30;
constexpr int kSeconds = 30;

// The first number after `label` in the lines of log holding `label`; -1 when none.
qint64 logged(const LogCapture *log, const QString &label)
{
    const QStringList lines = log->matching(label);
    if (lines.isEmpty())
        return -1;
    const QRegularExpressionMatch m
        = QRegularExpression(QRegularExpression::escape(label) + QStringLiteral("\\s*(\\d+)"))
              .match(lines.last());
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

qint64 peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("VmHWM:\\s*(\\d+)")).match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}
} // namespace

class Recording4kTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    LogCapture *log = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER") && !qEnvironmentVariableIsEmpty("DISPLAY"),
            "run under tests/with-test-env.sh and tests/on-screen.sh 3840x2160");
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QVERIFY2(screen == QSize(kWidth, kHeight),
            qPrintable(QStringLiteral("the screen is %1x%2: run under tests/on-screen.sh 3840x2160")
                           .arg(screen.width())
                           .arg(screen.height())));
        for (const char *tool : { "ffmpeg", "ffprobe", "sox", "paplay" })
            QVERIFY2(haveTool(tool), tool);
        QVERIFY(dir.isValid());
        if (qEnvironmentVariableIsSet("VANTOREC_KEEP_TEST_FILES")) {
            dir.setAutoRemove(false);
            qInfo() << "recordings kept in" << dir.path();
        }
        ProjectSettings::setConfigDir(dir.filePath("config"));
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(true);
        s->setInputDeviceID("mic");
        s->setOutputDeviceID("spk");
        s->setOutputDeviceName("spk");
        s->setWatermarkType(0);
        s->setIsDrawCursor(false);
        RecordModeHolder::set(RecordModeFullScreen);
        log = LogCapture::install();
    }

    void everyFrameKeptWithBothSounds()
    {
        // A detailed picture (fine stripes and blocks of colour) over the
        // whole screen, and a block that changes colour every second.
        QImage picture(kWidth, kHeight, QImage::Format_RGB32);
        {
            QPainter p(&picture);
            for (int x = 0; x < kWidth; x += 8)
                p.fillRect(x, 0, 4, kHeight, QColor::fromHsv((x / 8) % 360, 160, 200));
            for (int i = 0; i < 24; ++i)
                p.fillRect(
                    (i % 6) * 640 + 40, (i / 6) * 540 + 40, 560, 460, QColor::fromHsv(i * 15, 230, 230));
        }
        QVERIFY(paintRoot(picture));
        const QString micTone = dir.filePath("mic.wav"), spkTone = dir.filePath("spk.wav");
        QVERIFY(synth(
            micTone, { "synth", "0.3", "sine", "440", "vol", "0.5", "pad", "0", "0.7", "repeat", "20" }));
        QVERIFY(synth(
            spkTone, { "synth", "0.3", "sine", "1000", "vol", "0.5", "pad", "0", "0.7", "repeat", "20" }));

        RecordFile f;
        f.dirPath = dir.path();
        f.baseName = QStringLiteral("uhd");
        f.suffix = QStringLiteral("mp4");
        f.fileName = QStringLiteral("uhd.mp4");
        f.filePath = dir.filePath(f.fileName);
        f.frameRate = kFps;
        f.width = kWidth;
        f.height = kHeight;
        Recorder *recorder = Recorder::instance();
        recorder->setExternalAudioFeed(false);
        log->clear();
        QVERIFY(recorder->Init(f, RecordArea { 0, 0, kWidth, kHeight }));
        QCOMPARE(recorder->audioMode(), SoundSources::Both);
        recorder->setState(RecordStateReady);
        // The program's countdown (3 s), while the grabber prepares its buffers.
        sleepMs(2500);

        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        const Window root = DefaultRootWindow(dpy);
        GC gc = XCreateGC(dpy, root, 0, nullptr);
        Player micPlayer, spkPlayer;
        QElapsedTimer timer;
        timer.start();
        recorder->resume();
        for (int t = 0; t < kSeconds; ++t) {
            if (t == 2) {
                micPlayer.play(micTone, QStringLiteral("micsrc"));
                spkPlayer.play(spkTone, QStringLiteral("spk"));
            }
            const QColor c = QColor::fromHsv((t * 37) % 360, 255, 255);
            XSetForeground(dpy, gc, (unsigned long)(c.red() << 16 | c.green() << 8 | c.blue()));
            XFillRectangle(dpy, root, gc, 1680, 1880, 480, 270);
            XSync(dpy, False);
            const int left = (t + 1) * 1000 - int(timer.elapsed());
            if (left > 0)
                sleepMs(left);
        }
        const double running = timer.elapsed() / 1000.0;
        recorder->stop();
        XFreeGC(dpy, gc);
        XCloseDisplay(dpy);
        micPlayer.stop();
        spkPlayer.stop();

        const qint64 written = logged(log, "video frames written:");
        const qint64 held = logged(log, "intervals holding the previous picture:");
        const qint64 queueDrops = logged(log, "frames dropped in the packet queue:");
        const qint64 fifoDrops = logged(log, "in the video FIFO:");
        const qint64 lateGrabs = logged(log, "skipped for late grabs:");
        const qint64 heldBack = logged(log, "left out for a full queue:");
        const FileProbe p = probeFile(f.filePath);
        QVERIFY(p.ok);
        QCOMPARE(p.streams.size(), 2);
        const double intervals = running * kFps;
        qInfo().noquote() << QStringLiteral(
            "running %1 s, %2 intervals: %3 frames in the file (%4 %), %5 holding the "
            "picture before (late grabs %6, left out for a full queue %7); dropped in "
            "the queue %8, in the FIFO %9; video %10 s, audio %11 s; peak RSS %12 MB")
                                 .arg(running, 0, 'f', 2)
                                 .arg(intervals, 0, 'f', 0)
                                 .arg(p.streams[0].frames)
                                 .arg(100.0 * p.streams[0].frames / intervals, 0, 'f', 1)
                                 .arg(held)
                                 .arg(lateGrabs)
                                 .arg(heldBack)
                                 .arg(queueDrops)
                                 .arg(fifoDrops)
                                 .arg(p.streams[0].duration, 0, 'f', 2)
                                 .arg(p.streams[1].duration, 0, 'f', 2)
                                 .arg(peakRssKb() / 1024);
        for (const QString &line : log->matching("mean"))
            qInfo().noquote() << "engine:" << line;
        // When the intervals without a frame of their own fell.
        for (const QString &line : log->matching("prepared"))
            qInfo().noquote() << "engine:" << line;
        for (const QString &line : log->matching("frame grab"))
            qInfo().noquote() << "engine:" << line;

        // Nothing grabbed is lost on the way to the file...
        QVERIFY(written >= 0 && held >= 0);
        QCOMPARE(queueDrops, qint64(0));
        QCOMPARE(fifoDrops, qint64(0));
        QCOMPARE(p.streams[0].frames, written);
        QCOMPARE(recorder->producedFrames(), written);
        // ...and every interval of the running time is in the file: a frame
        // of its own or the picture before it held (the first and the last
        // interval may fall either side). Grabs skipped before the first
        // frame hold no picture before them; the pacing thread counts those.
        const qint64 withoutOwnFrame = qMax(held, lateGrabs + heldBack);
        QVERIFY2(qAbs(written + withoutOwnFrame - intervals) <= 3,
            qPrintable(QStringLiteral("%1 + %2 of %3").arg(written).arg(withoutOwnFrame).arg(intervals)));
        QCOMPARE(p.streams[0].width, kWidth);
        QCOMPARE(p.streams[0].height, kHeight);
        QVERIFY2(
            qAbs(p.streams[0].duration - running) < 0.3, qPrintable(QString::number(p.streams[0].duration)));
        QVERIFY2(qAbs(p.streams[1].duration - p.streams[0].duration) < 0.3,
            qPrintable(QString::number(p.streams[1].duration)));

        // Both sounds made it into the one mixed track.
        const std::vector<float> samples = decodeMono(f.filePath, 16000);
        const double l440 = peakToneDb(samples, 16000, 440), l1000 = peakToneDb(samples, 16000, 1000);
        qInfo() << "microphone tone" << l440 << "dB, system sound tone" << l1000 << "dB";
        QVERIFY(l440 > -30);
        QVERIFY(l1000 > -30);

        const ColourTags tags = colourTags(f.filePath);
        QCOMPARE(tags.range, QStringLiteral("tv"));
        QCOMPARE(tags.space, QStringLiteral("bt709"));
        QCOMPARE(tags.primaries, QStringLiteral("bt709"));
        QCOMPARE(tags.transfer, QStringLiteral("bt709"));
    }
};

QTEST_MAIN(Recording4kTest)
#include "Recording4kTest.moc"
