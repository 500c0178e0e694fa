// Sound-only recordings and the capture threads against the private sound
// server: tones are played into the sinks with paplay and found again in the
// decoded files.
#include <QtTest>
#include <algorithm>

#include "AudioTestUtil.h"
#include "support/TimedParts.h"
#include "app/ProjectSettings.h"
#include "engine/audio/AudioRecorder.h"
#include "engine/audio/MicrophoneCaptureThread.h"

using namespace audiotest;

namespace {

// What one call to record() measured: the file path, the running time from resume() to stop()
// (pauses included), how long stop() itself took, and every progress value in the order it
// arrived.
struct Recording {
    QString path;
    double runningSeconds = 0;
    double stopSeconds = 0;
    QList<qint64> progress;
};

// Level in dB that counts as "tone present" / "tone absent".
constexpr double kPresentDb = -30;
// A level between the two bounds passes neither "present" (> -30) nor "absent" (< -40), so a tone
// that half-leaked fails either check instead of slipping through.
constexpr double kAbsentDb = -40;  // played tones measure -6 dB; codec noise stays below -45

} // namespace

// Every slot drives the AudioRecorder and ProjectSettings singletons, which keep their state from
// one slot to the next, so each recording slot sets its settings first. The sound files made in
// initTestCase are shared by all slots.
class AudioCaptureTest : public QObject
{
    Q_OBJECT
private:
    // Holds the config directory, the synthesized sound files and every recording; all of it goes
    // away with the test object.
    QTemporaryDir dir;
    QString bursts440, bursts1000, tone1000, noisy;

    // Writes all five recording settings on every call, so a row never inherits the format, rate
    // or sources of the row before it.
    void configure(const QString &format, int rate, int bitRate, bool mic, bool spk)
    {
        ProjectSettings *s = ProjectSettings::instance();
        s->setAudioFormat(format);
        s->setAudioSampleRate(rate);
        s->setAudioBitrate(bitRate);
        s->setMicrophoneStatus(mic);
        s->setSpeakerStatus(spk);
    }

    // Records for seconds of running time; during() runs right after resume().
    Recording record(const QString &name, double seconds, const std::function<void()> &during = {})
    {
        // If Init() fails, only path is set; the caller then fails on the missing or unprobeable
        // file.
        Recording rec;
        rec.path = dir.filePath(name);
        RecordFile file;
        file.fileName = name;
        file.filePath = rec.path;
        file.dirPath = dir.path();
        file.suffix = QFileInfo(name).suffix();
        AudioRecorder *recorder = AudioRecorder::instance();
        // The lambda holds rec by reference, so the connection must be cut (further down) before
        // rec is returned, or a late signal would write into a dead local.
        auto conn = connect(recorder, &AudioRecorder::progress, this,
                            [&rec](int64_t t) { rec.progress << qint64(t); });
        if (!recorder->Init(file))
            return rec;
        recorder->setState(1);
        // The 300 ms settle wait comes before the timer starts, so it is not counted as running
        // time.
        sleepMs(300);
        QElapsedTimer timer;
        timer.start();
        recorder->resume();
        if (during)
            during();
        // Time still owed after during(). Example: seconds 5.0 and during() took 0.1 s, so it
        // sleeps 4900 ms. If during() ran longer than seconds (toneWhilePausedIsAbsent spends
        // about 3.8 s against 3.0), there is no sleep and runningSeconds comes out longer than
        // asked.
        const int left = int(seconds * 1000 - timer.elapsed());
        if (left > 0)
            sleepMs(left);
        rec.runningSeconds = timer.elapsed() / 1000.0;
        QElapsedTimer stopTimer;
        stopTimer.start();
        // stop() is timed on its own so the stop bound is not mixed into the running time.
        recorder->stop();
        rec.stopSeconds = stopTimer.elapsed() / 1000.0;
        // Spins the event loop so progress signals still queued from the recorder reach the lambda
        // before the connection is cut.
        QTest::qWait(100);  // deliver queued progress
        disconnect(conn);
        return rec;
    }

    static double durationOf(const QJsonObject &info)
    {
        return info.value("format").toObject().value("duration").toString().toDouble();
    }

private slots:
    void initTestCase()
    {
        VANTOREC_REQUIRE_ENV("PULSE_SERVER");
        VANTOREC_REQUIRE_TOOLS("sox", "paplay", "ffmpeg", "ffprobe");
        QVERIFY(dir.isValid());
        ProjectSettings::setConfigDir(dir.filePath("config"));
        // "mic" is the default input here; chosenMicrophone sets it back to this after each row.
        ProjectSettings::instance()->setInputDeviceID(QStringLiteral("mic"));
        // Bursts, not steady tones: the noise suppressor learns a steady tone as noise.
        bursts440 = dir.filePath("b440.wav");
        bursts1000 = dir.filePath("b1000.wav");
        tone1000 = dir.filePath("t1000.wav");
        noisy = dir.filePath("noisy.wav");
        // 0.3 s of sine at amplitude 0.5 (about -6 dB) followed by 0.4 s of silence: a 0.7 s
        // cycle, played once and then repeated 20 more times.
        QVERIFY(synth(bursts440, {"synth", "0.3", "sine", "440", "vol", "0.5", "pad", "0", "0.4", "repeat", "20"}));
        QVERIFY(synth(bursts1000, {"synth", "0.3", "sine", "1000", "vol", "0.5", "pad", "0", "0.4", "repeat", "20"}));
        QVERIFY(synth(tone1000, {"synth", "1.2", "sine", "1000", "vol", "0.5"}));
        const QString noise = dir.filePath("noise.wav");
        // A quiet noise bed (amplitude 0.05) for noiseSuppression, 10 s long.
        QVERIFY(synth(noise, {"synth", "10", "whitenoise", "vol", "0.05"}));
        // "-v 1" on each input keeps both at their own level instead of the default scaling of a
        // sox mix; trim cuts the result to the 10 s of the noise.
        QCOMPARE(run("sox", {"-m", "-v", "1", noise, "-v", "1", bursts440, noisy, "trim", "0", "10"}).exitCode, 0);
    }

    // frame is the number of samples per packet expected from the codec: 1152 for MP3 at 44.1 kHz,
    // 576 for MP3 at 22.05 kHz, and 1024 for AAC.
    void soundOnly_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<bool>("mic");
        QTest::addColumn<bool>("spk");
        QTest::addColumn<int>("frame");
        QTest::newRow("mp3 44.1k 128k microphone") << "mp3" << 44100 << 128000 << true << false << 1152;
        QTest::newRow("m4a 48k 196k system sound") << "m4a" << 48000 << 196000 << false << true << 1024;
        QTest::newRow("m4a 44.1k both mixed") << "m4a" << 44100 << 128000 << true << true << 1024;
        QTest::newRow("mp3 22.05k 96k both mixed") << "mp3" << 22050 << 96000 << true << true << 576;
    }
    void soundOnly()
    {
        QFETCH(QString, format);
        QFETCH(int, rate);
        QFETCH(int, bitRate);
        QFETCH(bool, mic);
        QFETCH(bool, spk);
        QFETCH(int, frame);
        configure(format, rate, bitRate, mic, spk);
        Player micPlayer, spkPlayer;
        // The name comes from rate, mic, spk and format, with the bools printed as 1/0, e.g.
        // "44100-1-0.mp3". The 440 Hz bursts go to the microphone source and the 1000 Hz bursts to
        // the speaker sink, both started right after resume().
        Recording rec = record(QString("%1-%2-%3.%4").arg(rate).arg(mic).arg(spk).arg(format), 5.0, [&] {
            micPlayer.play(bursts440, "micsrc");
            spkPlayer.play(bursts1000, "spk");
        });
        QVERIFY(QFileInfo::exists(rec.path));
        // The packet list checked below comes from this probe.
        QJsonObject info = probe(rec.path, true);
        QJsonObject st = info.value("streams").toArray().first().toObject();
        QCOMPARE(st.value("codec_name").toString(), format == "mp3" ? QString("mp3") : QString("aac"));
        QCOMPARE(st.value("sample_rate").toString().toInt(), rate);
        QCOMPARE(st.value("channels").toInt(), 2);
        const QJsonArray packets = info.value("packets").toArray();
        QVERIFY(packets.size() > 10);
        // Every packet but the last must span exactly one codec frame; the last may be short.
        // Example: a duration_time of 0.026122 s × 44100 ≈ 1152.
        for (int i = 0; i + 1 < packets.size(); ++i) {
            const double d = packets[i].toObject().value("duration_time").toString().toDouble() * rate;
            QVERIFY2(qAbs(d - frame) < 1, qPrintable(QString("packet %1 lasts %2 samples").arg(i).arg(d)));
        }
        const double duration = durationOf(info);
        // The file may differ from the running time by up to 0.8 s.
        QVERIFY2(qAbs(duration - rec.runningSeconds) < 0.8,
                 qPrintable(QString("file %1 s, running %2 s").arg(duration).arg(rec.runningSeconds)));
        QVERIFY2(testtools::withinTime(rec.stopSeconds, 3), qPrintable(QString::number(rec.stopSeconds)));
        // progress: once per new whole second, never 0.
        QVERIFY(!rec.progress.isEmpty());
        // Progress must run 1, 2, 3, … with no gaps, no repeats and no 0.
        for (int i = 0; i < rec.progress.size(); ++i)
            QCOMPARE(rec.progress[i], qint64(i + 1));

        // 16 kHz is plenty for finding 440 and 1000 Hz tones and keeps the decoded track small.
        std::vector<float> s = decodeMono(rec.path, 16000);
        const double l440 = peakToneDb(s, 16000, 440), l1000 = peakToneDb(s, 16000, 1000);
        const QString levels = QString("440 Hz %1 dB, 1000 Hz %2 dB").arg(l440).arg(l1000);
        // A source that is switched off must leave its tone absent, not merely quieter.
        QVERIFY2(mic ? l440 > kPresentDb : l440 < kAbsentDb, qPrintable(levels));
        QVERIFY2(spk ? l1000 > kPresentDb : l1000 < kAbsentDb, qPrintable(levels));
        if (mic && spk && !testtools::kThreadSanitizer) {
            // Played together, found together (the second bursts: the noise
            // suppressor mistakes the very first for noise after digital
            // silence). A bound in time: checked in the normal build.
            const double on440 = onsetSeconds(s, 16000, 440, 0.8), on1000 = onsetSeconds(s, 16000, 1000, 0.8);
            // The two onsets must lie within 0.1 s of each other, or one source is delayed against
            // the other in the mix.
            QVERIFY2(qAbs(on440 - on1000) < 0.1, qPrintable(QString("onsets %1 s, %2 s").arg(on440).arg(on1000)));
        }
    }

    void mp3BitRateSnapsToTable()
    {
        // The expected values show that the cap depends on the rate: 196000 snaps to 192000 at
        // 44.1 kHz but to 160000 at 22.05 kHz, and 128000 falls to 64000 at 8 kHz.
        QCOMPARE(AudioRecorder::nearestMp3BitRate(44100, 196000), 192000);
        QCOMPARE(AudioRecorder::nearestMp3BitRate(48000, 128000), 128000);
        QCOMPARE(AudioRecorder::nearestMp3BitRate(22050, 196000), 160000);
        QCOMPARE(AudioRecorder::nearestMp3BitRate(8000, 128000), 64000);
    }

    void bothSourcesOff_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("mp3") << "mp3";
        QTest::newRow("m4a") << "m4a";
    }
    void bothSourcesOff()
    {
        QFETCH(QString, format);
        configure(format, 44100, 128000, false, false);
        Recording rec = record("empty." + format, 1.5);
        QVERIFY2(testtools::withinTime(rec.stopSeconds, 3), qPrintable(QString::number(rec.stopSeconds)));
        // With no source, no second of sound is ever counted, so no progress signal may come at
        // all.
        QVERIFY(rec.progress.isEmpty());
        // Nothing was recorded: the file holds its stream and a single codec
        // frame of silence, so every player opens it.
        QJsonObject info = probe(rec.path);
        QCOMPARE(info.value("streams").toArray().size(), 1);
        QVERIFY2(durationOf(info) < 0.2, qPrintable(QString::number(durationOf(info))));
        QByteArray errors;
        std::vector<float> s = decodeMono(rec.path, 16000, &errors);
        QVERIFY2(errors.isEmpty(), errors.constData());
        // The frame of silence has to decode as true silence, below -80 dB.
        QVERIFY(rmsDb(s, 0, s.size()) < -80);
    }

    // Timeline: 440 Hz bursts for 1.5 s, then a 300 ms gap and pause(). Another 300 ms passes,
    // then the whole 1000 Hz tone plays, 500 ms more go by, and resume() is called. The gaps keep
    // the edges of each sound clear of the switch, so the 1000 Hz tone falls wholly in the paused
    // span.
    void toneWhilePausedIsAbsent()
    {
        configure("m4a", 44100, 128000, false, true);
        Player control, pausedTone;
        AudioRecorder *recorder = AudioRecorder::instance();
        Recording rec = record("paused.m4a", 3.0, [&] {
            control.play(bursts440, "spk");
            sleepMs(1500);
            control.stop();
            sleepMs(300);
            recorder->pause();
            sleepMs(300);
            pausedTone.play(tone1000, "spk");
            // A failure here only returns from the lambda: the recording still stops normally, and
            // the test is already marked as failed.
            QVERIFY(pausedTone.waitDone(10000));
            sleepMs(500);
            recorder->resume();
        });
        std::vector<float> s = decodeMono(rec.path, 16000);
        QVERIFY(!s.empty());
        const double l440 = peakToneDb(s, 16000, 440), l1000 = peakToneDb(s, 16000, 1000);
        const QString levels = QString("440 Hz %1 dB, 1000 Hz %2 dB").arg(l440).arg(l1000);
        QVERIFY2(l440 > kPresentDb, qPrintable(levels));
        QVERIFY2(l1000 < kAbsentDb, qPrintable(levels));
    }

    void chosenMicrophone_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<double>("heard");
        QTest::addColumn<double>("unheard");
        // mic2 hears micsrc2 and mic hears micsrc. An unknown id must fall back to the default,
        // mic, so the 440 Hz bursts are heard.
        QTest::newRow("mic2") << "mic2" << 1000.0 << 440.0;
        QTest::newRow("mic") << "mic" << 440.0 << 1000.0;
        QTest::newRow("gone: default") << "no-such-mic" << 440.0 << 1000.0;
    }
    void chosenMicrophone()
    {
        QFETCH(QString, chosen);
        QFETCH(double, heard);
        QFETCH(double, unheard);
        configure("m4a", 44100, 128000, true, false);
        ProjectSettings::instance()->setInputDeviceID(chosen);
        Player one, two;
        Recording rec = record("chosen-" + chosen + ".m4a", 3.0, [&] {
            one.play(bursts440, "micsrc");
            two.play(bursts1000, "micsrc2");
        });
        // Restored before any check, so a failing row does not leave the next slot with the wrong
        // input.
        ProjectSettings::instance()->setInputDeviceID("mic");
        std::vector<float> s = decodeMono(rec.path, 16000);
        const double h = peakToneDb(s, 16000, heard), u = peakToneDb(s, 16000, unheard);
        QVERIFY2(h > kPresentDb && u < kAbsentDb, qPrintable(QString("heard %1 dB, unheard %2 dB").arg(h).arg(u)));
    }

    // White noise with tone bursts into the microphone: the noise floor falls
    // by at least 10 dB while the bursts keep their level.
    void noiseSuppression()
    {
        AudioSampleFifo fifo;
        // Room for 20 s at 44.1 kHz; the played noisy file is only 10 s long.
        QVERIFY(fifo.allocate(20 * 44100));
        std::atomic<bool> running{false};
        ProjectSettings::instance()->setInputDeviceID("mic");
        MicophoneCaptureThread thread(&fifo, &running);
        QVERIFY(thread.isReady());
        QCOMPARE(thread.deviceId(), QStringLiteral("mic"));
        thread.start();
        Player player;
        // The thread keeps samples only while running is true; the flag is set before playback
        // starts so the first bursts are kept.
        running = true;
        player.play(noisy, "micsrc");
        QVERIFY(player.waitDone(20000));
        // Lets the tail of the playback come through before the flag is cleared.
        sleepMs(800);
        running = false;
        thread.requestStop();
        QVERIFY(thread.wait(10000));

        const int n = fifo.size();
        std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
        void *planes[2] = {left.data(), right.data()};
        // Both planes must be read whole, but only the left one is measured.
        QCOMPARE(fifo.read(planes, n), n);
        std::vector<float> input = decodeMono(noisy, 44100);
        QVERIFY(n > 44100 * 6);

        // Per 50 ms window: the quietest tenth is the noise floor, the tone's
        // loudest tenth the bursts. The first two seconds let the suppressor learn.
        auto measure = [](const std::vector<float> &s, size_t from, double *floorDb, double *burstDb) {
            std::vector<double> rms, tone;
            // 2205 samples is 50 ms at 44.1 kHz.
            const size_t win = 2205;
            for (size_t i = from; i + win <= s.size(); i += win) {
                rms.push_back(rmsDb(s, i, win));
                tone.push_back(toneDb(s, 44100, 440, i, win));
            }
            std::sort(rms.begin(), rms.end());
            std::sort(tone.begin(), tone.end());
            *floorDb = rms[rms.size() / 10];
            *burstDb = tone[tone.size() * 9 / 10];
        };
        double inFloor, inBurst, outFloor, outBurst;
        measure(input, 2 * 44100, &inFloor, &inBurst);
        measure(left, 2 * 44100, &outFloor, &outBurst);
        const QString figures = QString("noise floor in %1 dB, out %2 dB; bursts in %3 dB, out %4 dB")
                                    .arg(inFloor, 0, 'f', 1).arg(outFloor, 0, 'f', 1)
                                    .arg(inBurst, 0, 'f', 1).arg(outBurst, 0, 'f', 1);
        qInfo().noquote() << figures;
        // The noise floor must drop by at least 10 dB, while the bursts may lose at most 6 dB.
        QVERIFY2(outFloor <= inFloor - 10, qPrintable(figures));
        QVERIFY2(outBurst >= inBurst - 6, qPrintable(figures));
    }
};

VANTOREC_TEST_MAIN_TIMED(AudioCaptureTest, "soundOnly", "bothSourcesOff", "toneWhilePausedIsAbsent")
#include "AudioCaptureTest.moc"
