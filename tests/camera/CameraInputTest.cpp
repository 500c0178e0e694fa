// The camera path on an FFmpeg test source: lavfi's testsrc, slowed to real
// time, stands in for the v4l2 device behind the camera input's seam.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>

#include "../capture/LogCapture.h"
#include "../video/RecordingProbe.h"
#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "engine/video/CameraCaptureThread.h"
#include "engine/video/CameraInput.h"
#include "engine/video/PacketQueue.h"
#include "engine/video/Recorder.h"
#include "support/TimedParts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {
const QString kTestCamera = QStringLiteral("Test Camera");
// 640x480 at 30 fps, delivered at the pace of a real camera.
const QString kTestGraph = QStringLiteral("testsrc=size=640x480:rate=30,realtime");
// A camera that says 30 fps but delivers every other frame (a webcam in low
// light): the frames' time stamps are 1/15 s apart.
const QString kHalfRateCamera = QStringLiteral("Half Rate Camera");
const QString kHalfRateGraph = QStringLiteral("testsrc=size=640x480:rate=30,select=not(mod(n\\,2)),realtime");

// "Colour Camera RRGGBB": an HD camera showing one colour, delivered the way
// MJPEG webcams deliver it: full-range BT.601 YUV 4:2:2.
const QString kColourCamera = QStringLiteral("Colour Camera ");

// Like the program's mapping, a name that names no camera is opened as it
// stands and fails in the input.
bool testResolver(const QString &name, CameraSource *source)
{
    source->format = QStringLiteral("lavfi");
    if (name.startsWith(kColourCamera)) {
        source->url = QStringLiteral("color=c=0x%1:size=1280x720:rate=30,format=rgb24,"
                                     "scale=out_color_matrix=bt601:out_range=pc,format=yuvj422p,realtime")
                          .arg(name.mid(kColourCamera.size()));
        return true;
    }
    source->url = name == kTestCamera ? kTestGraph : name == kHalfRateCamera ? kHalfRateGraph : name;
    return true;
}

struct Segment {
    bool recording;
    int ms;
};
}  // namespace

class CameraInputTest : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    LogCapture *log = nullptr;
    int counter = 0;

    RecordFile cameraFile()
    {
        // The panel leaves rate and size to the camera.
        RecordFile f;
        f.dirPath = tmp.path() + "/out";
        f.baseName = QStringLiteral("cam%1").arg(++counter);
        f.suffix = QStringLiteral("mp4");
        f.fileName = f.baseName + ".mp4";
        f.filePath = f.dirPath + "/" + f.fileName;
        return f;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        ProjectSettings::setConfigDir(tmp.path() + "/config");
        CameraInput::setSourceResolver(testResolver);
        log = LogCapture::install();
    }

    void init()
    {
        ProjectSettings *s = ProjectSettings::instance();
        s->setCameraDeviceName(kTestCamera);
        s->setCameraResolution(QStringLiteral("600*480"));
        s->setCameraFramerate(10);
        s->setWatermarkType(0);
        s->setMicrophoneStatus(false);
        s->setSpeakerStatus(false);
        log->clear();
    }

    void cleanup()
    {
        RecordModeHolder::set(RecordModeFullScreen);
        if (QTest::currentTestFailed()) {
            for (const QString &line : log->matching(QString()))
                qInfo().noquote() << "log:" << line;
        }
    }

    // The stream decides size and rate; the stored 10 fps does not.
    void opensWithStreamSizeAndRate()
    {
        CameraInput camera;
        QVERIFY(camera.openFromSettings());
        QCOMPARE(camera.width(), 640);
        QCOMPARE(camera.height(), 480);
        QCOMPARE(camera.frameRate(), 30);
        QVERIFY(camera.streamReportsFrameRate());
        QVERIFY(camera.decoder());
        QVERIFY(!log->matching(QStringLiteral("camera init sucess")).isEmpty());

        AVPacket *packet = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        QCOMPARE(camera.readPacket(packet), 0);
        QCOMPARE(avcodec_send_packet(camera.decoder(), packet), 0);
        QCOMPARE(avcodec_receive_frame(camera.decoder(), frame), 0);
        QCOMPARE(frame->width, 640);
        QCOMPARE(frame->height, 480);
        av_frame_free(&frame);
        av_packet_free(&packet);

        // The decoder can be handed over and outlives the input.
        AVCodecContext *decoder = camera.takeDecoder();
        camera.close();
        QVERIFY(decoder);
        avcodec_free_context(&decoder);
    }

    // The stored size and rate reach the input as its "video_size" and
    // "framerate" options (raw video honours both, as a camera does).
    void storedSizeAndRateReachTheInput_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280*720 at 25") << "1280*720" << 25 << QSize(1280, 720);
        QTest::newRow("640x360 at 15") << "640x360" << 15 << QSize(640, 360);
    }
    void storedSizeAndRateReachTheInput()
    {
        QFETCH(QString, stored);
        QFETCH(int, rate);
        QFETCH(QSize, size);
        QFile raw(tmp.path() + "/frames.yuv");
        QVERIFY(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
        raw.write(QByteArray(size.width() * size.height() * 3, '\x10'));  // two 4:2:0 frames
        raw.close();
        CameraInput camera;
        QVERIFY(camera.open(CameraSource{QStringLiteral("rawvideo"), raw.fileName()}, stored, rate));
        QCOMPARE(QSize(camera.width(), camera.height()), size);
        QCOMPARE(camera.frameRate(), rate);
    }

    void emptyNameFailsAndNextOpenWorks()
    {
        ProjectSettings::instance()->setCameraDeviceName(QString());
        CameraInput camera;
        QVERIFY(!camera.openFromSettings());
        QVERIFY(!camera.isOpen());
        QVERIFY(!log->matching(QStringLiteral("avformat_open_input error")).isEmpty());

        ProjectSettings::instance()->setCameraDeviceName(kTestCamera);
        QVERIFY(camera.openFromSettings());
        QCOMPARE(camera.width(), 640);
    }

    // No camera known to the system: the start is refused before any input opens.
    void noCameraListed()
    {
        CameraInput::setSourceResolver(nullptr);
        CameraSource source;
        const bool found = CameraInput::resolveSource(kTestCamera, &source);
        CameraInput::setSourceResolver(testResolver);
        if (found)
            QSKIP("this machine has a camera");
        QVERIFY(!log->matching(QStringLiteral("cameraList empty")).isEmpty());
    }

    // Recording 2 s, paused 2 s, recording 2 s: the queue gets the frames of
    // the four recording seconds only, and the first frame after the pause is
    // a fresh one (its time stamp jumps by the pause).
    void readerDrainsWhilePaused()
    {
        CameraInput camera;
        QVERIFY(camera.openFromSettings());
        PacketQueue queue(0);
        std::atomic<bool> running{false};
        CameraCaptureSession session;
        session.camera = &camera;
        session.queue = &queue;
        session.running = &running;
        CameraCaptureThread reader(session);
        reader.start();

        QVector<int64_t> pts;
        auto drainQueue = [&] {
            while (PacketPtr p = queue.take())
                pts.append(p->pts);
        };
        const Segment segments[] = {{true, 2000}, {false, 2000}, {true, 2000}};
        double recordingMs = 0;
        int resumeIndex = -1;
        for (const Segment &segment : segments) {
            drainQueue();
            if (segment.recording && !pts.isEmpty())
                resumeIndex = pts.size();
            running.store(segment.recording);
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < segment.ms) {
                QTest::qWait(20);
                drainQueue();
            }
            if (segment.recording)
                recordingMs += t.elapsed();
        }
        running.store(false);
        reader.requestStop();
        QVERIFY(reader.wait(5000));
        drainQueue();

        const double expected = recordingMs / 1000.0 * 30;
        qInfo() << "queued" << pts.size() << "expected" << expected << "discarded"
                << reader.discardedPackets();
        // A paused second that leaked in would add 30 packets.
        QVERIFY2(pts.size() < expected + 15 && pts.size() > expected - 25,
                 qPrintable(QString::number(pts.size())));
        QCOMPARE(reader.queuedPackets(), int64_t(pts.size()));
        QCOMPARE(reader.droppedPackets(), int64_t(0));
        QVERIFY(reader.discardedPackets() >= 40);
        QVERIFY(resumeIndex > 0 && resumeIndex < pts.size());
        // Packets carry running time in microseconds: the paused two seconds
        // are left out, so the frame after the resume follows the one before
        // the pause by about a frame.
        const double gap = (pts[resumeIndex] - pts[resumeIndex - 1]) / 1e6;
        QVERIFY2(gap > 0 && gap < 0.2, qPrintable(QString::number(gap)));
        QVERIFY2(std::abs(pts.last() / 1e6 - recordingMs / 1000.0) < 0.25, qPrintable(QString::number(pts.last())));
        for (int i = 1; i < pts.size(); ++i)
            QVERIFY(pts[i] > pts[i - 1]);
    }

    void recordsCameraEndToEnd_data()
    {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<int>("realRate");
        QTest::newRow("full rate") << kTestCamera << 30;
        QTest::newRow("half the nominal rate") << kHalfRateCamera << 15;
    }

    // A camera's picture is read in its own matrix and range and stored like
    // a screen's: limited range, BT.709 at HD size, tagged; decoded through
    // the tags it has the camera's colour.
    void cameraColoursThroughTheTags_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::newRow("orange") << QColor(255, 165, 0);
        QTest::newRow("green") << QColor(0, 255, 0);
    }

    void cameraColoursThroughTheTags()
    {
        QFETCH(QColor, colour);
        ProjectSettings::instance()->setCameraDeviceName(kColourCamera + colour.name().mid(1));
        RecordModeHolder::set(RecordModeCamera);
        Recorder *r = Recorder::instance();
        r->setExternalAudioFeed(true);
        RecordFile f = cameraFile();
        QVERIFY(r->Init(f, RecordArea()));
        r->setState(RecordStateReady);
        r->resume();
        QTest::qWait(1500);
        r->stop();

        const ColourTags tags = colourTags(f.filePath);
        QCOMPARE(tags.range, QStringLiteral("tv"));
        QCOMPARE(tags.space, QStringLiteral("bt709"));
        const YuvPicture pic = yuvAt(f.filePath, 0.5);
        QVERIFY(!pic.isNull());
        QCOMPARE(pic.width, 1280);
        const QColor got = pic.rgbAt(QPoint(640, 360), tags.space, true);
        const QString what = QStringLiteral("%1 want %2").arg(got.name(), colour.name());
        qInfo().noquote() << what;
        QVERIFY2(qAbs(got.red() - colour.red()) <= 8 && qAbs(got.green() - colour.green()) <= 8
                && qAbs(got.blue() - colour.blue()) <= 8,
            qPrintable(what));
    }

    // Whole recordings through the orchestrator in camera mode.
    void recordsCameraEndToEnd()
    {
        QFETCH(QString, camera);
        QFETCH(int, realRate);
        ProjectSettings::instance()->setCameraDeviceName(camera);
        RecordModeHolder::set(RecordModeCamera);
        Recorder *r = Recorder::instance();
        r->setExternalAudioFeed(true);
        RecordFile f = cameraFile();
        QVERIFY(r->Init(f, RecordArea()));
        // The recording opened the camera, not the screen.
        // (The log quotes the name, doubling its backslash: match a part without one.)
        const QString graph = camera == kHalfRateCamera ? QStringLiteral("select=not(mod(n") : kTestGraph;
        QVERIFY(!log->matching(QStringLiteral("deviceName:")).filter(graph).isEmpty());
        r->setState(RecordStateReady);
        double recordingMs = 0;
        const Segment segments[] = {{true, 2500}, {false, 2000}, {true, 2500}};
        for (const Segment &segment : segments) {
            if (segment.recording)
                r->resume();
            else
                r->pause();
            QElapsedTimer t;
            t.start();
            QTest::qWait(segment.ms);
            if (segment.recording)
                recordingMs += t.elapsed();
        }
        r->stop();
        QCOMPARE(r->recordFile().frameRate, 30);
        QCOMPARE(r->recordFile().width, 640);
        QCOMPARE(r->recordFile().height, 480);

        const FileProbe p = probeFile(f.filePath);
        QVERIFY(p.ok);
        const StreamProbe *video = nullptr;
        for (const StreamProbe &s : p.streams) {
            if (s.type == QLatin1String("video"))
                video = &s;
        }
        QVERIFY(video);
        QCOMPARE(video->codec, QStringLiteral("h264"));
        QCOMPARE(video->width, 640);
        QCOMPARE(video->height, 480);
        const double seconds = recordingMs / 1000.0;
        qInfo() << "frames" << video->frames << "duration" << video->duration << "recorded" << seconds;
        // The paused seconds would add 2 s of frames. A loaded machine may
        // drop frames, never add any.
        QVERIFY2(video->frames < seconds * realRate + 15 && video->frames > seconds * realRate * 0.6,
                 qPrintable(QString::number(video->frames)));
        // Frames are placed by the camera's time stamps: the file lasts as
        // long as the recording ran, whatever the camera's real rate.
        QVERIFY2(qAbs(video->duration - seconds) < 0.25,
                 qPrintable(QStringLiteral("%1 s for %2 s").arg(video->duration).arg(seconds)));

        // A camera that cannot be opened fails the start; the next one works.
        log->clear();
        ProjectSettings::instance()->setCameraDeviceName(QString());
        RecordFile bad = cameraFile();
        QVERIFY(!r->Init(bad, RecordArea()));
        QVERIFY(!log->matching(QStringLiteral("avformat_open_input error")).isEmpty());
        QVERIFY(!log->matching(QStringLiteral("cameraInit error")).isEmpty());
        QVERIFY(!QFile::exists(bad.filePath));
        QCOMPARE(r->state(), int(RecordStateIdle));

        ProjectSettings::instance()->setCameraDeviceName(kTestCamera);
        RecordFile good = cameraFile();
        QVERIFY(r->Init(good, RecordArea()));
        r->setState(RecordStateReady);
        r->resume();
        QTest::qWait(1500);
        r->stop();
        const FileProbe again = probeFile(good.filePath);
        QVERIFY(again.ok);
        QVERIFY(!again.streams.isEmpty());
    }
};

VANTOREC_TEST_MAIN_TIMED(CameraInputTest, "readerDrainsWhilePaused", "recordsCameraEndToEnd")
#include "CameraInputTest.moc"
