// The recorder through the grabber seam alone: with a grabber that needs no
// display (tests/support/FakeCapture.h) and no X server at all, a recording
// holds every frame at the set rate, in the grabber's colours, and stops into
// a playable file.
#include "capture/LogCapture.h"
#include "RecordingProbe.h"
#include "support/FakeCapture.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "engine/video/Recorder.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

class FakeGrabberTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        QVERIFY(qEnvironmentVariableIsEmpty("DISPLAY"));
        ProjectSettings::setConfigDir(tmp.path() + "/config");
        ProjectSettings *s = ProjectSettings::instance();
        s->setWatermarkType(0);
        s->setMicrophoneStatus(false);
        s->setSpeakerStatus(false);
        RecordModeHolder::set(RecordModeFullScreen);
        log = LogCapture::install();
    }

    void recordsEveryFrameWithoutADisplay()
    {
        Recorder *r = Recorder::instance();
        r->setExternalAudioFeed(true);
        r->setCaptureFactory([] { return new testsupport::FakeCapture; });
        RecordFile f;
        f.baseName = QStringLiteral("fake");
        f.suffix = QStringLiteral("mp4");
        f.fileName = QStringLiteral("fake.mp4");
        f.dirPath = tmp.path();
        f.filePath = tmp.filePath(QStringLiteral("fake.mp4"));
        f.frameRate = 30;
        f.width = 640;
        f.height = 360;
        RecordArea area;
        area.width = 640;
        area.height = 360;
        QVERIFY2(r->Init(f, area), qPrintable(log->matching(QString()).join('\n')));
        r->setState(RecordStateReady);
        // As the countdown does: the encoder warms up on frames left out
        // of the file before the recording runs.
        QVERIFY(QTest::qWaitFor([this] { return !log->matching("video encoder warmed up").isEmpty(); }, 5000));
        r->resume();
        QElapsedTimer running;
        running.start();
        QTest::qWait(2000);
        const double seconds = running.elapsed() / 1000.0;
        QVERIFY(r->stop());
        r->setCaptureFactory({});

        const FileProbe probe = probeFile(f.filePath);
        QVERIFY(probe.ok);
        StreamProbe video;
        for (const StreamProbe &stream : probe.streams) {
            if (stream.type == QLatin1String("video"))
                video = stream;
        }
        QCOMPARE(video.codec, QStringLiteral("h264"));
        QCOMPARE(QSize(video.width, video.height), QSize(640, 360));
        QVERIFY2(qAbs(video.frames - qRound(seconds * 30)) <= 3,
            qPrintable(QStringLiteral("%1 frames in %2 s").arg(video.frames).arg(seconds)));
        QVERIFY(testsupport::FakeCapture::captures() >= video.frames);
        // The file says which encoder settings made it (x264's note), even
        // though the packet that first carried it was a warm-up's.
        QFile file(f.filePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        for (const char *setting : {"x264 - core", "options: ", " crf=23.0", " bframes=0", " keyint=20"})
            QVERIFY2(bytes.contains(setting), setting);
        QCOMPARE(bytes.count("x264 - core"), 1);
        // The grabber's picture: red on the left, blue on the right (the
        // bar is near x = 120 one second in).
        const QImage frame = frameAt(f.filePath, 1.0);
        QVERIFY(!frame.isNull());
        const QColor left = frame.pixelColor(20, 340);
        const QColor right = frame.pixelColor(620, 340);
        QVERIFY2(left.red() > 200 && left.blue() < 60, qPrintable(left.name()));
        QVERIFY2(right.blue() > 200 && right.red() < 60, qPrintable(right.name()));
    }

private:
    QTemporaryDir tmp;
    LogCapture *log = nullptr;
};

int main(int argc, char **argv)
{
    // No X server: the recorder must not need one with this grabber.
    qunsetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    FakeGrabberTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FakeGrabberTest.moc"
