// A tone into the microphone until the stop: the end of the file holds it as
// loud as the rest. What the sound server still had on its way at the stop,
// and the partly filled conversion block, belong to the recording.
#include <QtTest>

#include "AudioTestUtil.h"
#include "VideoRecordUtil.h"
#include "app/ProjectSettings.h"
#include "engine/audio/AudioRecorder.h"

using namespace audiotest;

class AudioTailTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString tone;

    // Records seconds of running time with the tone playing into the
    // microphone from before the start to after the stop.
    QString recordSoundOnly(const QString &name, int seconds, double *running)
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
        sleepMs(seconds * 1000);
        *running = timer.elapsed() / 1000.0;
        recorder->stop();
        return file.filePath;
    }

private slots:
    void initTestCase()
    {
        VANTOREC_REQUIRE_ENV("PULSE_SERVER");
        VANTOREC_REQUIRE_ENV("DISPLAY");
        VANTOREC_REQUIRE_TOOLS("sox", "paplay", "ffmpeg", "ffprobe");
        QVERIFY(dir.isValid());
        if (qEnvironmentVariableIsSet("VANTOREC_KEEP_TEST_FILES"))
            dir.setAutoRemove(false);
        ProjectSettings::setConfigDir(dir.filePath("config"));
        ProjectSettings *s = ProjectSettings::instance();
        s->setInputDeviceID("mic");
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(false);
        s->setWatermarkType(0);
        s->setIsDrawCursor(false);
        s->setAudioSampleRate(44100);
        s->setAudioBitrate(128000);
        tone = dir.filePath("tone.wav");
        QVERIFY(synth(tone, { "synth", "30", "sine", "440", "vol", "0.5" }));
    }

    void lastPartKept_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("mp4") << "mp4";
        QTest::newRow("mp3") << "mp3";
        QTest::newRow("m4a") << "m4a";
    }
    void lastPartKept()
    {
        QFETCH(QString, format);
        Player player;
        player.play(tone, "micsrc");
        // The noise suppressor settles on a steady tone within a second or so.
        sleepMs(1500);
        QString path;
        double running = 0;
        if (format == "mp4") {
            VideoResult r = recordVideo(dir.path(), "tail.mp4", 4);
            QVERIFY(r.initOk);
            path = r.path;
            running = r.running;
        } else {
            ProjectSettings::instance()->setAudioFormat(format);
            path = recordSoundOnly("tail." + format, 4, &running);
        }
        player.stop();
        QVERIFY(!path.isEmpty());
        const int rate = 16000;
        std::vector<float> s = decodeMono(path, rate);
        QVERIFY2(s.size() > size_t(rate) * 3, qPrintable(QString::number(s.size())));
        const size_t tail = size_t(rate) * 4 / 10;
        const size_t end = s.size();
        const double last = rmsDb(s, end - tail, tail);
        const double rest = rmsDb(s, size_t(rate), end - tail - size_t(rate));
        const double seconds = double(end) / rate;
        const QString figures = QString("%1: last 0.4 s %2 dB, before it %3 dB, %4 s in all, %5 s recorded")
                                    .arg(format)
                                    .arg(last, 0, 'f', 2)
                                    .arg(rest, 0, 'f', 2)
                                    .arg(seconds, 0, 'f', 2)
                                    .arg(running, 0, 'f', 2);
        qInfo().noquote() << figures;
        QVERIFY2(rest > -40, qPrintable(figures));
        // A lost end shortens a sound-only file instead of quietening it.
        QVERIFY2(seconds > running - 0.15, qPrintable(figures));
        QVERIFY2(qAbs(last - rest) < 3, qPrintable(figures));
    }
};

QTEST_MAIN(AudioTailTest)
#include "AudioTailTest.moc"
