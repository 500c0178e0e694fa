// Picture and sound of a real screen recording with system sound stay in
// step: a white square flashed on screen when a beep reaches the speaker is
// found in the file at the beep's time, at 10, 30 and 60 fps, and still after the
// encoder fell behind and frames were dropped. Frame times in the file lie
// on the frame grid: gaps are whole frame intervals, never a judder. The
// sound server stalled across the start (it then hands over a burst of what
// it captured meanwhile) still leaves every marker, the first ones included,
// in step.
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/types.h>

#include "AudioTestUtil.h"
#include "SyncMarkers.h"
#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "engine/video/Recorder.h"
#include "engine/video/VideoEncodeThread.h"

using namespace audiotest;
using namespace syncmarkers;

class AvSyncTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER") && !qEnvironmentVariableIsEmpty("DISPLAY"),
                 "run under tests/with-test-env.sh");
        for (const char *tool : {"ffmpeg", "ffprobe"})
            QVERIFY2(haveTool(tool), tool);
        QVERIFY(dir.isValid());
        if (qEnvironmentVariableIsSet("VANTOREC_KEEP_TEST_FILES")) {
            dir.setAutoRemove(false);
            qInfo() << "recordings kept in" << dir.path();
        }
        ProjectSettings::setConfigDir(dir.filePath("config"));
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(false);
        s->setSpeakerStatus(true);
        s->setOutputDeviceID("spk");
        s->setOutputDeviceName("spk");
        s->setWatermarkType(0);
        s->setIsDrawCursor(false);
        RecordModeHolder::set(RecordModeFullScreen);
    }

    void flashAndBeepTogether_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("slowMs"); // extra time per encoded frame for a while; 0: none
        QTest::addColumn<int>("stallMs"); // sound server stopped across the start; 0: not
        QTest::newRow("10 fps") << 10 << 0 << 0;
        QTest::newRow("30 fps") << 30 << 0 << 0;
        QTest::newRow("30 fps, frames dropped") << 30 << 100 << 0;
        QTest::newRow("60 fps") << 60 << 0 << 0;
        QTest::newRow("30 fps, sound server stalled at the start") << 30 << 0 << 1000;
    }

    void flashAndBeepTogether()
    {
        QFETCH(int, fps);
        QFETCH(int, slowMs);
        QFETCH(int, stallMs);
        const QString name = QStringLiteral("sync%1_%2_%3.mp4").arg(fps).arg(slowMs).arg(stallMs);
        RecordFile f;
        f.dirPath = dir.path();
        f.baseName = QFileInfo(name).completeBaseName();
        f.suffix = "mp4";
        f.fileName = name;
        f.filePath = dir.filePath(name);
        f.frameRate = fps;
        f.width = 480;
        f.height = 270;
        Recorder *recorder = Recorder::instance();
        recorder->setExternalAudioFeed(false);
        // Overloaded on purpose: little room in flight, so a slow encoder
        // makes the queue and the FIFO drop frames.
        recorder->setInFlightLimit(slowMs > 0 ? int64_t(8) << 20 : 0);
        const bool initOk = recorder->Init(f, RecordArea{0, 0, 960, 540});
        recorder->setInFlightLimit(0);
        QVERIFY(initOk);
        QCOMPARE(recorder->audioMode(), SoundSources::SystemSoundOnly);

        // Five markers 1.54 s apart: the flashes fall at five phases spread
        // over the frame interval at both rates, so half a frame is the
        // right correction for the grab delay.
        // The server stopped 100 ms before the start and continued stallMs
        // later: nothing reaches the recorder meanwhile, then a burst. The
        // markers' own stream starts after the stall, so the stall cannot
        // shift them; the first still falls about 1 s into the recording.
        const pid_t pulsePid = pid_t(qEnvironmentVariableIntValue("VANTOREC_PULSE_PID"));
        if (stallMs > 0)
            QVERIFY2(pulsePid > 0, "VANTOREC_PULSE_PID not set");
        struct Stall {
            pid_t pid = 0;
            ~Stall() { resume(); }
            void resume()
            {
                if (pid > 0)
                    ::kill(pid, SIGCONT);
                pid = 0;
            }
        } stall;
        std::unique_ptr<MarkerPlayer> player;
        if (stallMs == 0)
            player = std::make_unique<MarkerPlayer>("spk", Square{100, 100, 200}, 1000, 1540);
        sleepMs(stallMs > 0 ? 200 : 300);
        if (stallMs > 0) {
            stall.pid = pulsePid;
            QVERIFY(::kill(pulsePid, SIGSTOP) == 0);
            sleepMs(100);
        }
        recorder->setState(RecordStateReady);
        QElapsedTimer timer;
        timer.start();
        recorder->resume();
        if (stallMs > 0) {
            sleepMs(stallMs - 100);
            stall.resume();
            player = std::make_unique<MarkerPlayer>("spk", Square{100, 100, 200}, 200, 1540);
        }
        MarkerPlayer &markers = *player;
        // The encoder falls behind for 1.2 s around the first marker; the
        // markers after the drops (and the catching up) are measured.
        const double measureFrom = slowMs > 0 ? 3.0 : 0;
        if (slowMs > 0) {
            sleepMs(200);
            VideoEncodeThread::setExtraFrameDelayMs(slowMs);
            sleepMs(1200);
            VideoEncodeThread::setExtraFrameDelayMs(0);
        }
        while (timer.elapsed() < 8000)
            sleepMs(50);
        const double running = timer.elapsed() / 1000.0;
        recorder->stop();
        markers.stop();
        QVERIFY(!markers.failed());

        const SyncFigures r = measureSync(f.filePath, fps, "40:40:80:80", measureFrom);
        qInfo().noquote() << QStringLiteral(
                                 "%1 fps: running %2 s, video %3 s (%4 frames), audio %5 s; beeps %6, found %7, "
                                 "flashes %8, pairs %9; offset mean %10 ms, min %11, max %12, spread %13 ms")
                                 .arg(fps)
                                 .arg(running, 0, 'f', 3)
                                 .arg(r.videoSeconds, 0, 'f', 3)
                                 .arg(r.frames)
                                 .arg(r.audioSeconds, 0, 'f', 3)
                                 .arg(markers.beeps())
                                 .arg(r.onsets)
                                 .arg(r.flashes)
                                 .arg(r.offsets.size())
                                 .arg(r.mean * 1000, 0, 'f', 1)
                                 .arg(r.lo * 1000, 0, 'f', 1)
                                 .arg(r.hi * 1000, 0, 'f', 1)
                                 .arg(r.spread() * 1000, 0, 'f', 1);
        QStringList each;
        for (size_t i = 0; i < r.offsets.size(); ++i)
            each << QStringLiteral("%1 s: %2 ms").arg(r.times[i], 0, 'f', 2).arg(r.offsets[i] * 1000, 0, 'f', 1);
        qInfo().noquote() << "markers:" << each.join(", ");
        QVERIFY2(int(r.offsets.size()) >= markers.beeps() - 1 - (slowMs > 0 ? 1 : 0) && r.offsets.size() >= 3,
                 "every marker but perhaps the last is found in both tracks");
        // At 60 fps a frame lasts 17 ms, so picture and sound must meet closer.
        if (fps >= 60)
            QVERIFY2(std::fabs(r.mean) <= 0.020, "mean offset within 20 ms");
        else
            QVERIFY2(std::fabs(r.mean) <= 0.040, "mean offset within 40 ms");
        QVERIFY2(r.spread() <= 1.0 / fps + 0.020, "spread within one frame interval + 20 ms");

        // No judder: frames are grabbed at their due times and keep the times
        // of their grabs, so consecutive frames lie one interval apart (a few
        // more where the machine was too busy and frames were lost), never
        // two in one interval.
        int gaps = 0, steady = 0;
        for (size_t i = 1; i < size_t(r.frames); ++i) {
            const double ms = (r.frameTimes[i] - r.frameTimes[i - 1]) * 1000;
            QVERIFY2(ms > 500.0 / fps, qPrintable(QStringLiteral("frame %1 at %2 s after %3 s").arg(i).arg(
                                           r.frameTimes[i]).arg(r.frameTimes[i - 1])));
            if (std::fabs(ms - 1000.0 / fps) <= 1.0)
                ++steady;
            if (ms > 1500.0 / fps)
                ++gaps;
        }
        qInfo() << "intervals of one frame +-1 ms:" << steady << "of" << r.frames - 1 << "gaps:" << gaps;
        // The machine running the tests is shared; most grabs are still punctual.
        QVERIFY2(steady >= (r.frames - 1) * 7 / 10, "frame intervals even");
        if (slowMs > 0)
            QVERIFY2(gaps > 0, "the slowed encoder made frames drop");
        // Both tracks last as long as the running time.
        QVERIFY2(std::fabs(r.videoSeconds - running) < 0.3, qPrintable(QString::number(r.videoSeconds)));
        QVERIFY2(std::fabs(r.audioSeconds - running) < 0.3, qPrintable(QString::number(r.audioSeconds)));
    }
};

QTEST_MAIN(AvSyncTest)
#include "AvSyncTest.moc"
