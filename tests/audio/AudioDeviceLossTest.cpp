// Losing the device in the middle of a sound-only recording: the endpoint's
// module unloaded, or the sound server killed. The recording must go on with
// silence, stop without hanging and leave a finished, playable file as long
// as the running time.
//
// Runs its own sound server (killing the shared one would break other tests).
#include <QtTest>
#include <csignal>

#include "AudioTestUtil.h"
#include "support/PulseServer.h"
#include "VideoRecordUtil.h"
#include "app/ProjectSettings.h"
#include "engine/audio/AudioRecorder.h"

using namespace audiotest;

namespace {
// Level in dB that counts as "tone present"; the bursts are played at -6 dB.
constexpr double kPresentDb = -30;
}  // namespace

// Runs its own PulseServer in the temporary directory. keepAwake processes keep the sinks and
// sources in use, and server is the handle that the kill cases use to end that sound server.
class AudioDeviceLossTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;
    testsupport::PulseServer pulse;
    // Bound to pulse's process; pulse is declared first and so is constructed first. Moving this
    // line above pulse would bind the reference to an object that does not exist yet.
    QProcess &server = pulse.process();
    // Started by wake() and killed in cleanupTestCase.
    QList<QProcess *> keepAwake;
    QString tone;

    bool startServer() { return pulse.start(dir.path()); }

    void wake(const QString &sink) { keepAwake << testsupport::keepAwake({sink}, this); }

    struct Result {
        QString path;
        double running = 0;
        double stopping = 0;
    };

    // Records 4 s of running time with tone bursts played into sink and
    // calls lose() after 2 s.
    Result record(const QString &name, const QString &sink, const std::function<void()> &lose)
    {
        Result r;
        r.path = dir.filePath(name);
        RecordFile file;
        file.fileName = name;
        file.filePath = r.path;
        file.dirPath = dir.path();
        AudioRecorder *recorder = AudioRecorder::instance();
        // On Init failure the Result has a zero running time and no file, so checkFile fails on
        // it.
        if (!recorder->Init(file))
            return r;
        Player player;
        QElapsedTimer timer;
        timer.start();
        recorder->resume();
        // The Player lives until record() returns, so the bursts keep playing across the loss.
        player.play(tone, sink);
        // The loss comes about 2 s in and the recording runs about 2 s longer, so running is near
        // 4 s.
        sleepMs(2000);
        lose();
        sleepMs(2000);
        r.running = timer.elapsed() / 1000.0;
        QElapsedTimer stopTimer;
        stopTimer.start();
        recorder->stop();
        r.stopping = stopTimer.elapsed() / 1000.0;
        return r;
    }

    void checkFile(const Result &r)
    {
        // A fixed 5 s bound, not withinTime(): a hang must fail under the sanitizer too.
        QVERIFY2(r.stopping < 5, qPrintable(QString("stop took %1 s").arg(r.stopping)));
        QJsonObject info = probe(r.path);
        QCOMPARE(info.value("streams").toArray().size(), 1);
        const double duration = info.value("format").toObject().value("duration").toString().toDouble();
        QVERIFY2(qAbs(duration - r.running) < 0.8,
                 qPrintable(QString("file %1 s, running %2 s").arg(duration).arg(r.running)));
        checkBurstsBeforeLoss(r.path);
    }

    // The file decodes cleanly and holds the bursts played before the loss
    // at 2 s (a track silent from the start is a lost recording).
    static void checkBurstsBeforeLoss(const QString &path)
    {
        const int rate = 16000;
        QByteArray errors;
        std::vector<float> s = decodeMono(path, rate, &errors);
        QVERIFY2(!s.empty() && errors.isEmpty(), errors.constData());
        // Keeps 1.9 s (30400 samples at 16 kHz), all of it before the loss at 2 s, so what happens
        // after the loss can't supply the bursts.
        s.resize(std::min(s.size(), size_t(rate) * 19 / 10));
        const double level = peakToneDb(s, rate, 1000);
        QVERIFY2(level > kPresentDb, qPrintable(QString("bursts before the loss at %1 dB").arg(level)));
    }

private slots:
    void initTestCase()
    {
        VANTOREC_REQUIRE_TOOLS("pulseaudio", "pactl", "pacat", "paplay", "sox", "ffmpeg", "ffprobe");
        QVERIFY(dir.isValid());
        QVERIFY(startServer());
        wake("spk");
        wake("micsrc");
        QVERIFY(testsupport::waitAwake({"spk", "micsrc"}));
        ProjectSettings::setConfigDir(dir.filePath("config"));
        ProjectSettings *s = ProjectSettings::instance();
        s->setAudioFormat("m4a");
        s->setAudioSampleRate(44100);
        s->setAudioBitrate(128000);
        tone = dir.filePath("bursts.wav");
        // The same 0.3 s on / 0.4 s off burst pattern, here at 1000 Hz.
        QVERIFY(synth(tone, {"synth", "0.3", "sine", "1000", "vol", "0.5", "pad", "0", "0.4", "repeat", "20"}));
    }

    void cleanupTestCase()
    {
        for (QProcess *p : keepAwake)
            p->kill();
        // serverKilled may already have ended the server.
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    void sinkUnloaded()
    {
        // On success pactl prints the module index, which is used later to unload that same
        // module.
        Run load = run("pactl", {"load-module", "module-null-sink", "sink_name=gone",
                                 "sink_properties=device.description=Gone"});
        QCOMPARE(load.exitCode, 0);
        wake("gone");
        QVERIFY(testsupport::waitAwake({"gone"}));
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(false);
        s->setSpeakerStatus(true);
        s->setOutputDeviceID("gone");
        s->setOutputDeviceName("Gone");
        Result r = record("sink-unloaded.m4a", "gone", [&] {
            QCOMPARE(run("pactl", {"unload-module", QString::fromUtf8(load.out).trimmed()}).exitCode, 0);
        });
        // Cleared before checkFile, so a failed check can't leave "gone" as the output device for
        // later slots.
        s->setOutputDeviceID(QString());
        s->setOutputDeviceName(QString());
        checkFile(r);
    }

    void microphoneUnloaded()
    {
        Run load = run("pactl", {"load-module", "module-null-source", "source_name=gonemic", "description=GoneMic"});
        QCOMPARE(load.exitCode, 0);
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(true);
        // The microphone is lost, but the speaker stays on, so the bursts played into spk still
        // reach the file.
        s->setInputDeviceID("gonemic");
        // The bursts reach the file through the system sound.
        Result r = record("mic-unloaded.m4a", "spk", [&] {
            QCOMPARE(run("pactl", {"unload-module", QString::fromUtf8(load.out).trimmed()}).exitCode, 0);
        });
        s->setInputDeviceID(QString());
        checkFile(r);
    }

    void serverKilled_data()
    {
        QTest::addColumn<bool>("video");
        QTest::newRow("sound only") << false;
        QTest::newRow("video") << true;
    }
    void serverKilled()
    {
        QFETCH(bool, video);
        // The "sound only" row kills the server, so the "video" row needs a fresh one.
        if (server.state() == QProcess::NotRunning) {
            QVERIFY(startServer());
            wake("spk");
            wake("micsrc");
            QVERIFY(testsupport::waitAwake({"spk", "micsrc"}));
        }
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(true);
        auto kill = [this] {
            ::kill(pid_t(server.processId()), SIGKILL);
            server.waitForFinished(5000);
        };
        if (!video) {
            checkFile(record("server-killed.m4a", "spk", kill));
            return;
        }
        VANTOREC_REQUIRE_ENV("DISPLAY");
        s->setWatermarkType(0);
        s->setIsDrawCursor(false);
        Player player;
        player.play(tone, "spk");
        // The callback receives the elapsed seconds; the server is killed at 2 s.
        VideoResult r = recordVideo(dir.path(), "server-killed.mp4", 4, [&](int t) {
            if (t == 2)
                kill();
        });
        QVERIFY(r.initOk);
        QVERIFY2(r.stopping < 5, qPrintable(QString::number(r.stopping)));
        const QString durations = QString("video %1 s, audio %2 s, running %3 s")
                                      .arg(r.videoDuration).arg(r.audioDuration).arg(r.running);
        qInfo().noquote() << durations;
        // After the loss, audio must keep filling with silence, so its track ends within 0.3 s of
        // the video track.
        QVERIFY2(qAbs(r.audioDuration - r.videoDuration) < 0.3, qPrintable(durations));
        checkBurstsBeforeLoss(r.path);
    }
};

QTEST_MAIN(AudioDeviceLossTest)
#include "AudioDeviceLossTest.moc"
