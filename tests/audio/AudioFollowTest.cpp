// The capture follows the devices: a stored device that is gone gives way to
// the default one, a capture on the default device moves when the default
// changes, and a device lost during a recording is opened again when it is
// back, the gap left silent at its place. Sound-only recordings through the
// real AudioRecorder against the shared test sound server; every change to
// the server is undone at the end of its test.
#include <QSignalSpy>
#include <QtTest>

#include "AudioTestUtil.h"
#include "app/ProjectSettings.h"
#include "engine/audio/AudioEvents.h"
#include "engine/audio/AudioPreflight.h"
#include "engine/audio/AudioRecorder.h"

using namespace audiotest;

namespace {
constexpr int kRate = 16000;

// Tone level of freq in [from, to) seconds, over the loudest 100 ms window.
double levelBetween(const std::vector<float> &s, double freq, double from, double to)
{
    const size_t a = size_t(from * kRate), b = std::min(s.size(), size_t(to * kRate));
    if (a >= b)
        return -200;
    return peakToneDb(std::vector<float>(s.begin() + long(a), s.begin() + long(b)), kRate, freq);
}
} // namespace

class AudioFollowTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString tone440, tone1000, bursts1000;

    // Records seconds of running time, calling at(t) at each whole second t.
    QString record(const QString &name, int seconds, const std::function<void(int)> &at)
    {
        RecordFile file;
        file.fileName = name;
        file.filePath = dir.filePath(name);
        file.dirPath = dir.path();
        AudioRecorder *recorder = AudioRecorder::instance();
        if (!recorder->Init(file))
            return QString();
        recorder->setState(RecordStateReady);
        QElapsedTimer timer;
        timer.start();
        recorder->resume();
        for (int t = 0; t < seconds; ++t) {
            at(t);
            const int left = (t + 1) * 1000 - int(timer.elapsed());
            if (left > 0)
                sleepMs(left);
        }
        recorder->stop();
        return file.filePath;
    }

private slots:
    void initTestCase()
    {
        VANTOREC_REQUIRE_ENV("PULSE_SERVER");
        VANTOREC_REQUIRE_TOOLS("sox", "paplay", "pactl", "pacat", "ffmpeg", "ffprobe");
        QVERIFY(dir.isValid());
        if (qEnvironmentVariableIsSet("VANTOREC_KEEP_TEST_FILES"))
            dir.setAutoRemove(false);
        ProjectSettings::setConfigDir(dir.filePath("config"));
        ProjectSettings *s = ProjectSettings::instance();
        s->setAudioFormat("m4a");
        s->setAudioSampleRate(44100);
        s->setAudioBitrate(128000);
        tone440 = dir.filePath("t440.wav");
        tone1000 = dir.filePath("t1000.wav");
        bursts1000 = dir.filePath("b1000.wav");
        QVERIFY(synth(tone440, { "synth", "20", "sine", "440", "vol", "0.5" }));
        QVERIFY(synth(tone1000, { "synth", "20", "sine", "1000", "vol", "0.5" }));
        QVERIFY(synth(
            bursts1000, { "synth", "0.3", "sine", "1000", "vol", "0.5", "pad", "0", "0.2", "repeat", "30" }));
    }

    // The stored output is gone: the default sink's sound is recorded.
    void storedSinkGone()
    {
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(false);
        s->setSpeakerStatus(true);
        s->setOutputDeviceID("unplugged");
        s->setOutputDeviceName("Unplugged");
        const AudioPreflightResult check = runAudioPreflight(false, true);
        QVERIFY(check.spkOpens);
        QVERIFY(check.spkStoredMissing);
        Player player;
        player.play(tone1000, "spk");
        const QString path = record("stored-gone.m4a", 3, [](int) {});
        player.stop();
        s->setOutputDeviceID(QString());
        s->setOutputDeviceName(QString());
        QVERIFY(!path.isEmpty());
        const std::vector<float> samples = decodeMono(path, kRate);
        const double level = levelBetween(samples, 1000, 0.5, 2.8);
        qInfo("default sink's tone in the file: %.1f dB", level);
        QVERIFY2(level > -12, qPrintable(QString::number(level)));
    }

    // On the default sink; the default switches to spk2 at 2 s: spk2's tone
    // is in the file within a second. (The server moves the player on spk to
    // spk2 as well, as it moves every stream on the default sink.)
    void defaultSinkSwitched()
    {
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(false);
        s->setSpeakerStatus(true);
        s->setOutputDeviceID(QString());
        s->setOutputDeviceName(QString());
        QSignalSpy switched(AudioEvents::instance(), &AudioEvents::deviceSwitched);
        Player first, second;
        first.play(tone440, "spk");
        second.play(tone1000, "spk2");
        QElapsedTimer clock;
        double switchedAt = -1;
        const QString path = record("default-switched.m4a", 5, [&](int t) {
            if (t == 0)
                clock.start();
            if (t == 2) {
                switchedAt = clock.elapsed() / 1000.0;
                QCOMPARE(run("pactl", { "set-default-sink", "spk2" }).exitCode, 0);
            }
        });
        run("pactl", { "set-default-sink", "spk" });
        first.stop();
        second.stop();
        QVERIFY(!path.isEmpty());
        const std::vector<float> samples = decodeMono(path, kRate);
        const double onset = onsetSeconds(samples, kRate, 1000, 0.5);
        const double before440 = levelBetween(samples, 440, 0.5, switchedAt);
        const double before1000 = levelBetween(samples, 1000, 0.5, switchedAt);
        const double after440 = levelBetween(samples, 440, switchedAt + 1.0, 5);
        const double after1000 = levelBetween(samples, 1000, switchedAt + 1.0, 5);
        const QString figures
            = QString("switched at %1 s, spk2's tone from %2 s; before: 440 Hz %3 dB, 1000 Hz %4 dB;"
                      " after: 440 Hz %5 dB, 1000 Hz %6 dB")
                  .arg(switchedAt)
                  .arg(onset)
                  .arg(before440)
                  .arg(before1000)
                  .arg(after440)
                  .arg(after1000);
        qInfo().noquote() << figures;
        QVERIFY2(before440 > -12 && before1000 < -50, qPrintable(figures));
        QVERIFY2(after1000 > -12, qPrintable(figures));
        QVERIFY2(onset > switchedAt && onset < switchedAt + 1.0, qPrintable(figures));
        QVERIFY(switched.count() >= 1);
    }

    // A stored microphone unloaded at 2 s and loaded again at 4 s: bursts,
    // then silence, then bursts again; lost and back are announced.
    void microphoneLostAndBack()
    {
        auto load = [] {
            return run("pactl",
                { "load-module", "module-remap-source", "source_name=micx", "master=micsrc2.monitor",
                    "source_properties=device.description=Mic_X" });
        };
        Run loaded = load();
        QCOMPARE(loaded.exitCode, 0);
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(false);
        s->setInputDeviceID("micx");
        QSignalSpy lost(AudioEvents::instance(), &AudioEvents::deviceLost);
        QSignalSpy back(AudioEvents::instance(), &AudioEvents::deviceRestored);
        Player player;
        player.play(bursts1000, "micsrc2");
        QString module = QString::fromUtf8(loaded.out).trimmed();
        QElapsedTimer clock;
        double unloadedAt = -1, loadedAt = -1;
        const QString path = record("mic-back.m4a", 7, [&](int t) {
            if (t == 0)
                clock.start();
            if (t == 2) {
                unloadedAt = clock.elapsed() / 1000.0;
                QCOMPARE(run("pactl", { "unload-module", module }).exitCode, 0);
            }
            if (t == 4) {
                loadedAt = clock.elapsed() / 1000.0;
                Run again = load();
                QCOMPARE(again.exitCode, 0);
                module = QString::fromUtf8(again.out).trimmed();
            }
        });
        player.stop();
        run("pactl", { "unload-module", module });
        s->setInputDeviceID(QString());
        QVERIFY(!path.isEmpty());
        const std::vector<float> samples = decodeMono(path, kRate);
        const double duration = double(samples.size()) / kRate;
        const double beforeLoss = levelBetween(samples, 1000, 0.8, unloadedAt - 0.1);
        const double gap = rmsDb(
            samples, size_t((unloadedAt + 0.3) * kRate), size_t((loadedAt - unloadedAt - 0.4) * kRate));
        const double onsetBack = onsetSeconds(samples, kRate, 1000, loadedAt);
        const double afterBack = levelBetween(samples, 1000, loadedAt + 1.2, duration);
        const QString figures
            = QString("unloaded at %1 s, loaded at %2 s; bursts before %3 dB, gap %4 dB, bursts again"
                      " from %5 s at %6 dB, %7 s in all")
                  .arg(unloadedAt)
                  .arg(loadedAt)
                  .arg(beforeLoss)
                  .arg(gap)
                  .arg(onsetBack)
                  .arg(afterBack)
                  .arg(duration);
        qInfo().noquote() << figures;
        QVERIFY2(beforeLoss > -30, qPrintable(figures));
        QVERIFY2(gap < -60, qPrintable(figures));
        QVERIFY2(afterBack > -30, qPrintable(figures));
        // Back within the half-second retry plus a burst period, at its place.
        QVERIFY2(onsetBack > loadedAt && onsetBack < loadedAt + 1.5, qPrintable(figures));
        QVERIFY2(qAbs(duration - 7) < 0.3, qPrintable(figures));
        QCOMPARE(lost.count(), 1);
        QCOMPARE(back.count(), 1);
        QCOMPARE(lost.first().first().toInt(), int(AudioEvents::Microphone));
    }
};

QTEST_MAIN(AudioFollowTest)
#include "AudioFollowTest.moc"
