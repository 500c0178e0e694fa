// End-to-end recordings through the real engine on the private X server:
// files are checked by probing and decoding them with the FFmpeg tools.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "../capture/LogCapture.h"
#include "RecordingProbe.h"
#include "support/TimedParts.h"
#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "engine/video/Recorder.h"

#include "RecorderFixtures.h"

using namespace recorderfixtures;

Q_DECLARE_METATYPE(SoundSources)

class RecorderTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    LogCapture *log = nullptr;
    int counter = 0;

    RecordFile makeFile(const QString &suffix, int fps, int w, int h, QString dir = QString())
    {
        RecordFile f;
        f.dirPath = dir.isEmpty() ? tmp.path() + "/out" : dir;
        f.baseName = QStringLiteral("rec%1").arg(++counter);
        f.suffix = suffix;
        f.fileName = f.baseName + "." + suffix;
        f.filePath = f.dirPath + "/" + f.fileName;
        f.frameRate = fps;
        f.width = w;
        f.height = h;
        return f;
    }

    static RecordArea fullArea() { return RecordArea{0, 0, kScreenW, kScreenH}; }

    // The encoder's account of one recording, from its line at stop: frames
    // written, intervals holding the previous picture, frames left out as
    // out of order and frames dropped in the packet queue and the video FIFO.
    struct FrameAccount {
        bool found = false;
        int written = 0, held = 0, late = 0, queueDrops = 0, fifoDrops = 0;
    };
    FrameAccount frameAccount() const
    {
        FrameAccount a;
        const QStringList lines = log->matching("video frames written:");
        if (lines.size() != 1)
            return a;
        const QRegularExpressionMatch m =
            QRegularExpression("video frames written: (\\d+) intervals holding the previous picture: (\\d+) "
                               "frames out of order left out: (\\d+) frames dropped in the packet queue: "
                               "(\\d+) in the video FIFO: (\\d+)")
                .match(lines.first());
        if (!m.hasMatch())
            return a;
        a.found = true;
        a.written = m.captured(1).toInt();
        a.held = m.captured(2).toInt();
        a.late = m.captured(3).toInt();
        a.queueDrops = m.captured(4).toInt();
        a.fifoDrops = m.captured(5).toInt();
        return a;
    }

    // Frame slots a count (or a length, in frame intervals) may be off by:
    // the first and last interval. Under the thread sanitizer the machine is
    // several times slower and the start of a recording lags; the point
    // there is the races, and counts and lengths are checked exactly in the
    // normal build.
    static double slotSlack(double expected)
    {
        return testtools::kThreadSanitizer ? 2 + expected / 10 : 2;
    }

    // Runs one recording; segments alternate recording and pause, in ms.
    // Returns the running time in seconds (-1 when Init failed).
    // countdown: the start waits, as the countdown does, until the encoder
    // has been warmed up.
    double record(const RecordFile &f, const QVector<int> &segments,
                  QList<int64_t> *progress = nullptr, bool countdown = false)
    {
        Recorder *r = Recorder::instance();
        QSignalSpy spy(r, &Recorder::progress);
        if (!r->Init(f, fullArea()))
            return -1;
        r->setState(RecordStateReady);
        // The countdown's three seconds; under the thread sanitizer, beside
        // the other sanitized tests, warming x264 up at 1080p takes longer.
        const int warmUpMs = testtools::kThreadSanitizer ? 30000 : 3000;
        if (countdown
            && !QTest::qWaitFor([this] { return !log->matching("video encoder warmed up").isEmpty(); }, warmUpMs)) {
            qWarning("the encoder was not warmed up within %d ms", warmUpMs);
            return -1;
        }
        double runningMs = 0;
        for (int i = 0; i < segments.size(); ++i) {
            QElapsedTimer t;
            if (i % 2 == 0)
                r->resume();
            else
                r->pause();
            t.start();
            QTest::qWait(segments[i]);
            if (i % 2 == 0)
                runningMs += t.elapsed();
        }
        r->stop();
        QTest::qWait(50);
        if (progress) {
            for (const QList<QVariant> &args : spy)
                progress->append(args.at(0).value<int64_t>());
        }
        return runningMs / 1000.0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // Keep the recordings for a look by hand.
        if (qEnvironmentVariableIsSet("VANTOREC_KEEP_TEST_FILES")) {
            tmp.setAutoRemove(false);
            qInfo() << "recordings kept in" << tmp.path();
        }
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run under tests/with-test-env.sh");
        ProjectSettings::setConfigDir(tmp.path() + "/config");
        RecordModeHolder::set(RecordModeFullScreen);
        log = LogCapture::install();
        QVERIFY(QFile::exists(Recorder::watermarkFontPath()));
    }

    void init()
    {
        ProjectSettings *s = ProjectSettings::instance();
        s->setWatermarkType(0);
        s->setMicrophoneStatus(false);
        s->setSpeakerStatus(false);
        s->setIsDrawCursor(false);
        Recorder::instance()->setExternalAudioFeed(true);
        log->clear();
        QVERIFY(paintRoot(solid(QColor(40, 80, 120))));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            for (const QString &line : log->matching(QString()))
                qInfo().noquote() << "log:" << line;
        }
    }

    void fullScreen_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QSize>("outSize");
        QTest::newRow("mp4 10fps") << "mp4" << 10 << QSize(1920, 1080);
        QTest::newRow("mp4 30fps") << "mp4" << 30 << QSize(1920, 1080);
        QTest::newRow("flv 10fps scaled 720p") << "flv" << 10 << QSize(1280, 720);
    }

    // Also two and more recordings in a row with the same Recorder.
    void fullScreen()
    {
        QFETCH(QString, suffix);
        QFETCH(int, fps);
        QFETCH(QSize, outSize);
        const RecordFile f = makeFile(suffix, fps, outSize.width(), outSize.height());
        QList<int64_t> progress;
        const double seconds = record(f, {3500}, &progress);
        QVERIFY(seconds > 0);
        QCOMPARE(Recorder::instance()->state(), int(RecordStateIdle));

        const FileProbe p = probeFile(f.filePath);
        QVERIFY(p.ok);
        QCOMPARE(p.streams.size(), 2);
        QCOMPARE(p.streams[0].codec, QString("h264"));
        QCOMPARE(p.streams[0].pixFmt, QString("yuv420p"));
        QCOMPARE(p.streams[0].width, outSize.width());
        QCOMPARE(p.streams[0].height, outSize.height());
        QCOMPARE(p.streams[1].codec, QString("aac"));
        QCOMPARE(p.streams[1].sampleRate, 44100);
        QCOMPARE(p.streams[1].channels, 2);
        const double expected = seconds * fps;
        qInfo() << "running" << seconds << "s, frames" << p.streams[0].frames << "expected"
                << expected << "produced" << Recorder::instance()->producedFrames();
        // Every frame produced reaches the file (the encoder is drained at
        // stop) or is counted as dropped under overload.
        const FrameAccount account = frameAccount();
        QVERIFY(account.found);
        QCOMPARE(p.streams[0].frames, account.written);
        QCOMPARE(Recorder::instance()->producedFrames(),
                 int64_t(account.written + account.late + account.queueDrops + account.fifoDrops));
        // The video's time follows the clock: a grab the busy machine made
        // late costs its frame a slot of its own (the encoder says so), never
        // the length of the video.
        // (FLV keeps no stream duration: the file's then.)
        const double videoDuration = p.streams[0].duration > 0 ? p.streams[0].duration : p.duration;
        QVERIFY2(qAbs(videoDuration - seconds) <= slotSlack(seconds * fps) / fps + 0.05,
                 qPrintable(QString("video %1 s of %2 s").arg(videoDuration).arg(seconds)));
        // Every interval of the running time holds a frame of its own or one
        // the encoder counted as holding the picture before it (a late grab, a
        // drop): a frame lost without a trace fails here, however busy the machine.
        QVERIFY2(qAbs(account.written + account.held - expected) <= slotSlack(expected),
                 qPrintable(QString("%1 frames + %2 held of %3").arg(account.written).arg(account.held).arg(expected)));
        const int rate = 44100;
        const std::vector<float> audio = testtools::decodeMono(f.filePath, rate);
        const double audioDuration = double(audio.size()) / rate;
        QVERIFY2(qAbs(audioDuration - videoDuration) < 0.1,
                 qPrintable(QString("audio %1 video %2").arg(audioDuration).arg(videoDuration)));
        // Whole seconds, each once, never 0; a second is passed over only
        // when an overloaded machine wrote no frame in it (a second's worth
        // of intervals held).
        QVERIFY(!progress.isEmpty());
        for (int i = 0; i < progress.size(); ++i) {
            if (account.held < fps)
                QCOMPARE(progress[i], int64_t(i + 1));
            else
                QVERIFY(progress[i] > (i ? progress[i - 1] : 0));
        }
        QVERIFY(log->matching("write video frame err").isEmpty());
        QVERIFY(log->matching("write audio frame err").isEmpty());
    }

    void pauseIsLeftOut()
    {
        const int fps = 10;
        const RecordFile f = makeFile("mp4", fps, kScreenW, kScreenH);
        QList<int64_t> progress;
        const double seconds = record(f, {2000, 2000, 2000}, &progress);
        QVERIFY(seconds > 0);
        const FileProbe p = probeFile(f.filePath);
        QVERIFY(p.ok);
        qInfo() << "running" << seconds << "frames" << p.streams[0].frames << "duration" << p.duration;
        // The paused time is neither recorded nor made up for by a burst of
        // frames after the resume.
        QVERIFY(p.streams[0].frames <= seconds * fps + 3);
        const FrameAccount account = frameAccount();
        QVERIFY(account.found);
        QCOMPARE(p.streams[0].frames, account.written);
        QVERIFY2(account.written + account.held >= seconds * fps - 1 - slotSlack(seconds * fps),
                 qPrintable(QString("%1 frames + %2 held").arg(account.written).arg(account.held)));
        QVERIFY(p.duration < seconds + 0.5);
        QVERIFY(!progress.isEmpty() && progress.last() <= int64_t(seconds));
    }

    void pictureIsUprightWithItsColours()
    {
        QVERIFY(paintRoot(quadrants()));
        QTest::qWait(200);
        const RecordFile f = makeFile("mp4", 10, kScreenW, kScreenH);
        log->clear();
        QVERIFY(record(f, {1500}, nullptr, true) > 0);
        // The encoder saw frames of its own before the start; none of them is
        // in the file, and the file's first frame is a key frame at 0 holding
        // the screen.
        QCOMPARE(log->matching(QStringLiteral("video encoder warmed up,frames= 5")).size(), 1);
        const testtools::Run packets = testtools::run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
             QStringLiteral("-show_entries"), QStringLiteral("packet=pts,flags"), QStringLiteral("-of"),
             QStringLiteral("csv=p=0"), f.filePath});
        const QList<QByteArray> lines = packets.out.trimmed().split('\n');
        QVERIFY2(lines.size() >= 10 && lines.first().startsWith("0,K"), packets.out.left(200).constData());
        for (const QByteArray &line : lines)
            QVERIFY2(line.split(',').first().toLongLong() >= 0, line.constData());
        for (double t : {0.0, 0.5}) {
            const QImage img = frameAt(f.filePath, t);
            QVERIFY(!img.isNull());
            const struct {
                QPoint at;
                QColor colour;
            } checks[] = {{{250, 150}, QColor(255, 255, 0)},  {{480, 400}, QColor(255, 0, 0)},
                          {{1440, 270}, QColor(0, 255, 0)},  {{480, 810}, QColor(0, 0, 255)},
                          {{1440, 810}, QColor(255, 255, 255)}};
            for (const auto &c : checks) {
                const QColor got = img.pixelColor(c.at);
                QVERIFY2(near(got, c.colour), qPrintable(QString("t=%1 %2,%3: %4 want %5")
                                                             .arg(t)
                                                             .arg(c.at.x())
                                                             .arg(c.at.y())
                                                             .arg(got.name(), c.colour.name())));
            }
        }
    }

    void textWatermarkIsLiteral_data()
    {
        QTest::addColumn<int>("posType");
        QTest::newRow("left top") << 0;
        QTest::newRow("right bottom") << 3;
    }

    void textWatermarkIsLiteral()
    {
        QFETCH(int, posType);
        // Filter-syntax characters, expansion sequences and CJK text.
        const QString text = QString::fromUtf8("a:b,c;d[e]f'g\\h%i {x} %{pts} 全屏录制 100%");
        const int fontSize = 40;
        ProjectSettings *s = ProjectSettings::instance();
        QVERIFY(paintRoot(solid(Qt::black)));
        s->setWatermarkType(1);
        s->setWatermarkText(text);
        s->setTextFontSize(QString::number(fontSize));
        s->setTextFontColor("#FF0000");
        s->setWatermarkTextPosType(posType);
        const RecordFile f = makeFile("mp4", 10, kScreenW, kScreenH);
        QVERIFY(record(f, {1500}) > 0);
        const QImage got = frameAt(f.filePath, 0.5);
        QVERIFY(!got.isNull());
        const QImage want = referenceText(Recorder::watermarkFontPath(), text, fontSize,
                                          QSize(kScreenW, kScreenH));
        QVERIFY(!want.isNull());
        auto red = [](int r, int g, int b) { return r > 140 && g < 90 && b < 90; };
        const QRect gotBox = boundingBox(got, red);
        const QRect wantBox = boundingBox(want, red);
        qInfo() << "text box" << gotBox << "reference" << wantBox;
        QVERIFY(!gotBox.isEmpty() && !wantBox.isEmpty());
        // The same glyphs: the same extent and mostly the same red pixels.
        QVERIFY(qAbs(gotBox.width() - wantBox.width()) <= 4);
        QVERIFY(qAbs(gotBox.height() - wantBox.height()) <= 4);
        int both = 0, either = 0;
        for (int y = 0; y < wantBox.height(); ++y) {
            for (int x = 0; x < wantBox.width(); ++x) {
                const QColor a = want.pixelColor(wantBox.x() + x, wantBox.y() + y);
                const QColor b = got.pixelColor(gotBox.x() + x, gotBox.y() + y);
                const bool ra = red(a.red(), a.green(), a.blue());
                const bool rb = red(b.red(), b.green(), b.blue());
                both += ra && rb;
                either += ra || rb;
            }
        }
        const double overlap = double(both) / qMax(1, either);
        qInfo() << "overlap" << overlap;
        QVERIFY(overlap > 0.6);
        // Near the chosen corner, 50 pixel margins.
        if (posType == 0) {
            QVERIFY(gotBox.left() >= 48 && gotBox.left() <= 60);
            QVERIFY(gotBox.top() >= 48 && gotBox.top() <= 80);
        } else {
            QVERIFY2(gotBox.right() <= kScreenW - 50 + 3 && gotBox.right() >= kScreenW - 50 - 20,
                     qPrintable(QString::number(gotBox.right())));
            QVERIFY2(gotBox.bottom() <= kScreenH - 50 + 3 && gotBox.bottom() >= kScreenH - 50 - 30,
                     qPrintable(QString::number(gotBox.bottom())));
        }
    }

    void imageWatermarkAtEachCorner_data()
    {
        QTest::addColumn<int>("posType");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("left top") << 0 << QPoint(50, 50);
        QTest::newRow("right top") << 1 << QPoint(kScreenW - 80 - 50, 50);
        QTest::newRow("left bottom") << 2 << QPoint(50, kScreenH - 60 - 50);
        QTest::newRow("right bottom") << 3 << QPoint(kScreenW - 80 - 50, kScreenH - 60 - 50);
    }

    void imageWatermarkAtEachCorner()
    {
        QFETCH(int, posType);
        QFETCH(QPoint, topLeft);
        // A path with filter-syntax characters of its own.
        const QString dir = tmp.path() + "/img dir,[a];b'c:d";
        QVERIFY(QDir().mkpath(dir));
        const QString png = dir + "/mark.png";
        QImage mark(80, 60, QImage::Format_RGB32);
        mark.fill(QColor(0, 255, 0));
        QVERIFY(mark.save(png));
        QVERIFY(paintRoot(solid(Qt::black)));
        ProjectSettings *s = ProjectSettings::instance();
        s->setWatermarkType(2);
        s->setWatermarkImage(png);
        s->setWatermarkImagePosType(posType);
        const RecordFile f = makeFile("mp4", 10, kScreenW, kScreenH);
        QVERIFY(record(f, {1500}) > 0);
        const QImage got = frameAt(f.filePath, 0.5);
        QVERIFY(!got.isNull());
        const QRect box =
            boundingBox(got, [](int r, int g, int b) { return g > 180 && r < 90 && b < 90; });
        qInfo() << "image box" << box;
        QVERIFY(qAbs(box.left() - topLeft.x()) <= 2 && qAbs(box.top() - topLeft.y()) <= 2);
        QVERIFY(qAbs(box.width() - 80) <= 3 && qAbs(box.height() - 60) <= 3);
    }

    void missingImageFailsCleanly()
    {
        ProjectSettings *s = ProjectSettings::instance();
        s->setWatermarkType(2);
        s->setWatermarkImage(tmp.path() + "/no-such-image.png");
        const RecordFile bad = makeFile("mp4", 10, kScreenW, kScreenH);
        QVERIFY(!Recorder::instance()->Init(bad, fullArea()));
        QCOMPARE(log->matching("videoFilterInit error").size(), 1);
        QCOMPARE(Recorder::instance()->state(), int(RecordStateIdle));
        QVERIFY(!QFile::exists(bad.filePath));
        // Nothing is left open: the next recording works.
        s->setWatermarkType(0);
        const RecordFile good = makeFile("mp4", 10, kScreenW, kScreenH);
        QVERIFY(record(good, {1200}) > 0);
        QVERIFY(probeFile(good.filePath).ok);
    }

    void unwritableFolderFailsCleanly()
    {
        // A folder below a plain file can be neither created nor written, even by root.
        QFile blocker(tmp.path() + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const RecordFile bad =
            makeFile("mp4", 10, kScreenW, kScreenH, tmp.path() + "/blocker/sub");
        QVERIFY(!Recorder::instance()->Init(bad, fullArea()));
        QCOMPARE(log->matching("audioInit error").size(), 1);
        QVERIFY(!log->matching("avio_open error,ret=").isEmpty());
        QCOMPARE(Recorder::instance()->state(), int(RecordStateIdle));
        const RecordFile good = makeFile("flv", 10, kScreenW, kScreenH);
        QVERIFY(record(good, {1200}) > 0);
        QVERIFY(probeFile(good.filePath).ok);
    }

    void audioModes_data()
    {
        QTest::addColumn<bool>("mic");
        QTest::addColumn<bool>("speaker");
        QTest::addColumn<SoundSources>("mode");
        QTest::newRow("microphone only") << true << false << SoundSources::MicrophoneOnly;
        QTest::newRow("system sound only") << false << true << SoundSources::SystemSoundOnly;
        QTest::newRow("both mixed") << true << true << SoundSources::Both;
    }

    void audioModes()
    {
        QFETCH(bool, mic);
        QFETCH(bool, speaker);
        QFETCH(SoundSources, mode);
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(mic);
        s->setSpeakerStatus(speaker);
        Recorder *r = Recorder::instance();
        const RecordFile f = makeFile("mp4", 10, 1280, 720);
        QVERIFY(r->Init(f, fullArea()));
        QCOMPARE(r->audioMode(), mode);
        ToneFeeder micTone(r->micophoneAudioFifo(), 440);
        ToneFeeder spkTone(r->systemSoundAudioFifo(), 1000);
        if (mic)
            micTone.start(r->runningFlag());
        if (speaker)
            spkTone.start(r->runningFlag());
        r->setState(RecordStateReady);
        r->resume();
        QTest::qWait(3000);
        r->stop();
        micTone.stop();
        spkTone.stop();

        const int rate = 44100;
        const std::vector<float> audio = testtools::decodeMono(f.filePath, rate);
        QVERIFY(audio.size() > size_t(rate) * 2);
        const int from = rate / 2, count = rate * 2;
        const double p440 = tonePower(audio, from, count, 440, rate);
        const double p1000 = tonePower(audio, from, count, 1000, rate);
        const double pOff = tonePower(audio, from, count, 700, rate) + 1e-12;
        qInfo() << "440:" << p440 << "1000:" << p1000 << "off:" << pOff;
        QCOMPARE(p440 > 100 * pOff, mic);
        QCOMPARE(p1000 > 100 * pOff, speaker);
    }

    // The real capture threads on the private sound server: a tone spoken into
    // the virtual microphone and another played on the speakers both end up
    // in the mixed track.
    void captureThreadsOnTheSoundServer()
    {
        VANTOREC_REQUIRE_ENV("PULSE_SERVER");
        VANTOREC_REQUIRE_TOOLS("paplay");
        const QString micWav = tmp.path() + "/mic440.wav";
        const QString spkWav = tmp.path() + "/spk1000.wav";
        for (const auto &[wav, freq] : {std::pair{micWav, 440}, std::pair{spkWav, 1000}}) {
            QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                  QStringLiteral("sine=f=%1:d=12").arg(freq),
                                                  "-ac", "2", wav}),
                     0);
        }
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(true);
        Recorder *r = Recorder::instance();
        r->setExternalAudioFeed(false);
        QProcess micPlay, spkPlay;
        micPlay.start("paplay", {"-d", "micsrc", micWav});
        spkPlay.start("paplay", {"-d", "spk", spkWav});
        QTest::qWait(1000);
        const RecordFile f = makeFile("mp4", 10, 1280, 720);
        const bool ok = r->Init(f, fullArea());
        r->setExternalAudioFeed(true);
        QVERIFY(ok);
        QCOMPARE(r->audioMode(), SoundSources::Both);
        r->setState(RecordStateReady);
        r->resume();
        QTest::qWait(5000);
        r->stop();
        micPlay.kill();
        spkPlay.kill();
        micPlay.waitForFinished();
        spkPlay.waitForFinished();
        QVERIFY(!log->matching("micophoneCaptureThread exit").isEmpty());
        QVERIFY(!log->matching("systemSoundCaptureThread exit").isEmpty());

        const int rate = 44100;
        const std::vector<float> audio = testtools::decodeMono(f.filePath, rate);
        QVERIFY(audio.size() > size_t(rate) * 4);
        const int from = rate * 2, count = rate * 2;
        const double p440 = tonePower(audio, from, count, 440, rate);
        const double p1000 = tonePower(audio, from, count, 1000, rate);
        const double pOff = tonePower(audio, from, count, 700, rate) + 1e-12;
        qInfo() << "440:" << p440 << "1000:" << p1000 << "off:" << pOff;
        QVERIFY(p440 > 10 * pOff);
        QVERIFY(p1000 > 10 * pOff);
    }
};

VANTOREC_TEST_MAIN_TIMED(RecorderTest, "fullScreen", "pauseIsLeftOut")
#include "RecorderTest.moc"
