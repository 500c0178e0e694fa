// Video recordings with real microphone and system sound capture: tone
// bursts played into the sources are found in the AAC track at the times
// they were played, and the track lasts as long as the video.
#include <QtTest>

#include "AudioTestUtil.h"
#include "support/PulseServer.h"
#include "VideoRecordUtil.h"
#include "app/ProjectSettings.h"

using namespace audiotest;


class VideoAudioTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString bursts440, bursts1000;

private slots:
    void initTestCase()
    {
        VANTOREC_REQUIRE_ENV("PULSE_SERVER");
        VANTOREC_REQUIRE_ENV("DISPLAY");
        VANTOREC_REQUIRE_TOOLS("sox", "paplay", "pactl", "pacat", "ffmpeg", "ffprobe");
        QVERIFY(dir.isValid());
        if (qEnvironmentVariableIsSet("VANTOREC_KEEP_TEST_FILES")) {
            dir.setAutoRemove(false);
            qInfo() << "recordings kept in" << dir.path();
        }
        ProjectSettings::setConfigDir(dir.filePath("config"));
        ProjectSettings *s = ProjectSettings::instance();
        s->setInputDeviceID("mic");
        s->setWatermarkType(0);
        s->setIsDrawCursor(false);
        bursts440 = dir.filePath("b440.wav");
        bursts1000 = dir.filePath("b1000.wav");
        QVERIFY(synth(bursts440, {"synth", "0.3", "sine", "440", "vol", "0.5", "pad", "0", "0.4", "repeat", "10"}));
        QVERIFY(synth(bursts1000, {"synth", "0.3", "sine", "1000", "vol", "0.5", "pad", "0", "0.4", "repeat", "10"}));
    }

    void sources_data()
    {
        QTest::addColumn<bool>("mic");
        QTest::addColumn<bool>("spk");
        QTest::newRow("microphone only") << true << false;
        QTest::newRow("system sound only") << false << true;
        QTest::newRow("both mixed") << true << true;
    }
    void sources()
    {
        QFETCH(bool, mic);
        QFETCH(bool, spk);
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(mic);
        s->setSpeakerStatus(spk);
        Player micPlayer, spkPlayer;
        // Both bursts start one second into the recording.
        VideoResult r = recordVideo(dir.path(), QString("sources-%1-%2.mp4").arg(mic).arg(spk), 5, [&](int t) {
            if (t == 1) {
                micPlayer.play(bursts440, "micsrc");
                spkPlayer.play(bursts1000, "spk");
            }
        });
        QVERIFY(r.initOk);
        QCOMPARE(r.audioCodec, QStringLiteral("aac"));
        QVERIFY2(r.stopping < 5, qPrintable(QString::number(r.stopping)));
        const QString durations = QString("video %1 s, audio %2 s, running %3 s")
                                      .arg(r.videoDuration).arg(r.audioDuration).arg(r.running);
        qInfo().noquote() << durations;
        QVERIFY2(qAbs(r.audioDuration - r.videoDuration) < 0.1, qPrintable(durations));

        std::vector<float> samples = decodeMono(r.path, 16000);
        const double l440 = peakToneDb(samples, 16000, 440), l1000 = peakToneDb(samples, 16000, 1000);
        // Bursts start at 1.0 s and every 0.7 s after. The first one is left
        // out: the noise suppressor takes a tone right after digital silence
        // for noise at first, so the second burst (due at 1.7 s) is looked for.
        const double on440 = onsetSeconds(samples, 16000, 440, 1.5);
        const double on1000 = onsetSeconds(samples, 16000, 1000, 1.5);
        const QString figures = QString("440 Hz %1 dB from %2 s, 1000 Hz %3 dB from %4 s")
                                    .arg(l440).arg(on440).arg(l1000).arg(on1000);
        qInfo().noquote() << figures;
        QVERIFY2(mic ? l440 > -30 : l440 < -40, qPrintable(figures));
        QVERIFY2(spk ? l1000 > -30 : l1000 < -40, qPrintable(figures));
        // Found where played, allowing for paplay's start and its latency.
        if (mic)
            QVERIFY2(on440 > 1.6 && on440 < 2.4, qPrintable(figures));
        if (spk)
            QVERIFY2(on1000 > 1.6 && on1000 < 2.4, qPrintable(figures));
        // The two paplay processes start one after the other on a machine
        // busy encoding video, which alone can part them by a tenth or two.
        if (mic && spk)
            QVERIFY2(qAbs(on440 - on1000) < 0.3, qPrintable(figures));
    }

    void sinkUnloaded()
    {
        Run load = run("pactl", {"load-module", "module-null-sink", "sink_name=vgone",
                                 "sink_properties=device.description=VGone"});
        QCOMPARE(load.exitCode, 0);
        QProcess awake;
        awake.setStandardInputFile("/dev/zero");
        awake.start("pacat", {"--playback", "--raw", "--latency-msec=10", "-d", "vgone"});
        QVERIFY(testsupport::waitAwake({"vgone"}));
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(true);
        s->setOutputDeviceID("vgone");
        s->setOutputDeviceName("VGone");
        VideoResult r = recordVideo(dir.path(), "sink-unloaded.mp4", 4, [&](int t) {
            if (t == 2)
                run("pactl", {"unload-module", QString::fromUtf8(load.out).trimmed()});
        });
        awake.kill();
        awake.waitForFinished();
        s->setOutputDeviceID(QString());
        s->setOutputDeviceName(QString());
        QVERIFY(r.initOk);
        QVERIFY2(r.stopping < 5, qPrintable(QString::number(r.stopping)));
        const QString durations = QString("video %1 s, audio %2 s, running %3 s")
                                      .arg(r.videoDuration).arg(r.audioDuration).arg(r.running);
        QVERIFY2(qAbs(r.audioDuration - r.videoDuration) < 0.3, qPrintable(durations));
        QByteArray errors;
        QVERIFY2(!decodeMono(r.path, 16000, &errors).empty() && errors.isEmpty(), errors.constData());
    }
};

QTEST_MAIN(VideoAudioTest)
#include "VideoAudioTest.moc"
