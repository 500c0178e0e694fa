// Instant replay through the recorder, with the display-free grabber
// (tests/support/FakeCapture.h): while it runs nothing is written; a save
// gives an ordinary MP4 of the last seconds asked for, starting at a key
// frame no more than one key frame interval early, every frame of that time
// in it and the sound starting with the picture, on the tracks a recording
// would have (both sources, separate tracks set: the mix and one named track
// each); saves in a row give files of their own; a recording made from the
// same encoder meanwhile is an ordinary file from a key frame to its stop;
// a stop lets the buffer go.
#include "capture/LogCapture.h"
#include "RecorderFixtures.h"
#include "RecordingProbe.h"
#include "support/FakeCapture.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "engine/output/FileFinisher.h"
#include "engine/video/Recorder.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const int kFps = 30;
const double kKeyInterval = 20.0 / kFps; // x264's keyint
// The oldest key frame run goes once the next one alone keeps the time, so
// a run is the most kept beyond it.
const double kLongestRun = kKeyInterval;

struct Saved
{
    double videoStart = -1, videoDuration = 0;
    qint64 frames = 0;
    bool keyFirst = false;
    // Per sound track: its start, whether it is the default one, and its title.
    QVector<double> audioStarts;
    QStringList audioTracks;
};

Saved inspect(const QString &path)
{
    Saved s;
    const testtools::Run probe = testtools::run(QStringLiteral("ffprobe"),
        { "-v", "error", "-show_entries",
            "stream=codec_type,start_time,duration,nb_read_frames:stream_disposition=default:stream_tags=handler_name",
            "-count_frames", "-of", "json", path });
    const QJsonArray streams = QJsonDocument::fromJson(probe.out).object().value("streams").toArray();
    for (const QJsonValue &v : streams) {
        const QJsonObject o = v.toObject();
        if (o.value("codec_type").toString() == "video") {
            s.videoStart = o.value("start_time").toString().toDouble();
            s.videoDuration = o.value("duration").toString().toDouble();
            s.frames = o.value("nb_read_frames").toString().toLongLong();
        } else if (o.value("codec_type").toString() == "audio") {
            s.audioStarts << o.value("start_time").toString().toDouble();
            s.audioTracks << QString("%1%2")
                                 .arg(o.value("disposition").toObject().value("default").toInt() ? "*" : "")
                                 .arg(o.value("tags").toObject().value("handler_name").toString());
        }
    }
    const testtools::Run first = testtools::run(QStringLiteral("ffprobe"),
        { "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags", "-read_intervals", "%+#1",
            "-of", "csv=p=0", path });
    s.keyFirst = first.out.trimmed().startsWith('K');
    return s;
}

} // namespace

class ReplayTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        ProjectSettings::setConfigDir(tmp.path() + "/config");
        ProjectSettings *s = ProjectSettings::instance();
        s->setWatermarkType(0);
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(true);
        s->setSeparateTracks(true);
        RecordModeHolder::set(RecordModeFullScreen);
        log = LogCapture::install();
        saveDir = tmp.filePath("videos");
        QVERIFY(QDir().mkpath(saveDir));
    }

    void savesTheLastSecondsWhileItRuns()
    {
        Recorder *r = Recorder::instance();
        r->setExternalAudioFeed(true);
        r->setCaptureFactory([] { return new testsupport::FakeCapture; });
        RecordFile f;
        f.baseName = QStringLiteral("replay");
        f.suffix = QStringLiteral("mp4");
        f.fileName = QStringLiteral("replay.mp4");
        f.dirPath = saveDir;
        f.filePath = saveDir + "/replay.mp4";
        f.frameRate = kFps;
        f.width = 640;
        f.height = 360;
        f.replaySeconds = 4;
        RecordArea area;
        area.width = 640;
        area.height = 360;
        QVERIFY2(r->Init(f, area), qPrintable(log->matching(QString()).join('\n')));
        QVERIFY(r->isReplaying());
        recorderfixtures::ToneFeeder micTone(r->micophoneAudioFifo(), 440);
        recorderfixtures::ToneFeeder systemTone(r->systemSoundAudioFifo(), 1000);
        micTone.start(r->runningFlag());
        systemTone.start(r->runningFlag());
        r->setState(RecordStateReady);
        QVERIFY(QTest::qWaitFor([this] { return !log->matching("video encoder warmed up").isEmpty(); }, 5000));
        r->resume();
        // Emitted on the saving thread: taken here, on the test's.
        QList<QPair<QString, bool>> saved;
        const QMetaObject::Connection watch = connect(r, &Recorder::replaySaved, this,
            [&saved](const QString &path, bool ok, double) { saved.append(qMakePair(path, ok)); },
            Qt::QueuedConnection);

        // Longer than the buffer keeps: the oldest part has gone.
        QTest::qWait(6000);
        // (Lengths and frame counts hold in the normal build. Under the
        // thread sanitizer the pacing leaves frames out, so a run of 20
        // frames lasts anything up to seconds; the point there is the
        // saving thread, and the trimming rule is the buffer test's.)
        if (!testtools::kThreadSanitizer) {
            QVERIFY2(r->replaySeconds() <= 4 + kLongestRun + 0.2, qPrintable(QString::number(r->replaySeconds())));
            QVERIFY(r->replaySeconds() >= 4 - 0.2);
        }
        // Nothing on disk while it runs.
        QCOMPARE(QDir(saveDir).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());

        // A recording from the same encoder while the replay goes on: an
        // ordinary file from the next key frame to the stop.
        RecordFile during = f;
        during.replaySeconds = 0;
        during.fileName = QStringLiteral("during.mp4");
        during.filePath = saveDir + "/during.mp4";
        QVERIFY(r->startRecordingInReplay(during));
        QVERIFY(r->isRecordingInReplay());
        QVERIFY(!r->startRecordingInReplay(during)); // one at a time
        QTest::qWait(3000);
        QVERIFY(r->stopRecordingInReplay());
        QVERIFY(!r->isRecordingInReplay());
        QVERIFY(QTest::qWaitFor([] { return !FileFinisher::instance()->isBusy(); }, 20000));
        QVERIFY(r->isReplaying());

        const QString first = saveDir + "/first.mp4", second = saveDir + "/second.mp4";
        QVERIFY(r->saveReplay(3.0, first));
        QTest::qWait(1000);
        QVERIFY(r->saveReplay(0, second)); // all it holds
        QVERIFY(QTest::qWaitFor([&saved] { return saved.size() == 2; }, 20000));
        disconnect(watch);
        QCOMPARE(r->replaySavesRunning(), 0);
        for (const QPair<QString, bool> &save : saved)
            QVERIFY2(save.second, qPrintable(save.first));

        QVERIFY(r->stop());
        micTone.stop();
        systemTone.stop();
        r->setCaptureFactory({});
        QVERIFY(!r->isReplaying());
        QCOMPARE(r->replayBytes(), 0);
        QVERIFY(!r->saveReplay(1.0, saveDir + "/none.mp4"));
        // The two saves, plain files, and nothing besides.
        QStringList files = QDir(saveDir).entryList(QDir::Files | QDir::Hidden | QDir::System);
        files.sort();
        QCOMPARE(files, (QStringList { "during.mp4", "first.mp4", "second.mp4" }));

        const struct
        {
            QString path;
            double asked;
        } cases[] = { { first, 3.0 }, { second, 4.0 }, { during.filePath, 3.0 } };
        for (const auto &c : cases) {
            const Saved s = inspect(c.path);
            QStringList starts;
            for (double start : s.audioStarts)
                starts << QString::number(start);
            const QString what = QString("%1: video from %2 s for %3 s, %4 frames, sound tracks %5 from %6 s")
                                     .arg(QFileInfo(c.path).fileName())
                                     .arg(s.videoStart)
                                     .arg(s.videoDuration)
                                     .arg(s.frames)
                                     .arg(s.audioTracks.join(" / "), starts.join(", "));
            qInfo().noquote() << what;
            QVERIFY2(s.keyFirst, qPrintable(what));
            if (c.path == during.filePath) {
                // From the first key frame after the start to the stop.
                QVERIFY2(s.videoDuration <= c.asked + 0.2, qPrintable(what));
                QVERIFY2(testtools::kThreadSanitizer || s.videoDuration >= c.asked - kKeyInterval - 0.2,
                    qPrintable(what));
            } else {
                // At least the time asked for, and no more than one key frame interval early.
                QVERIFY2(testtools::kThreadSanitizer || s.videoDuration <= c.asked + kLongestRun + 0.1,
                    qPrintable(what));
                QVERIFY2(testtools::kThreadSanitizer || s.videoDuration >= c.asked - 0.1, qPrintable(what));
            }
            // Every frame of that time.
            QVERIFY2(testtools::kThreadSanitizer || qAbs(s.frames - s.videoDuration * kFps) <= 2, qPrintable(what));
            // The recording's tracks: the mix (default), then each source by name.
            QCOMPARE(s.audioTracks, (QStringList { "*SoundHandler", QStringLiteral("麦克风"), QStringLiteral("系统声音") }));
            // Picture and sound start together, at the start of the file.
            QVERIFY2(qAbs(s.videoStart) < 0.01, qPrintable(what));
            for (double start : s.audioStarts)
                QVERIFY2(start >= 0 && start < 0.05, qPrintable(what));
            // Both sources are heard in the mix.
            // (Half a second in, for a second: under the thread sanitizer the
            // picture lags, and a file may hold less than its time.)
            const std::vector<float> mix = testtools::decodeMono(c.path, 44100);
            const int from = 22050, count = 44100;
            QVERIFY2(mix.size() > size_t(from + count), qPrintable(what));
            const double off = tonePower(mix, from, count, 700, 44100) + 1e-12;
            QVERIFY2(tonePower(mix, from, count, 440, 44100) > 100 * off
                    && tonePower(mix, from, count, 1000, 44100) > 100 * off,
                qPrintable(what));
        }
    }

private:
    QTemporaryDir tmp;
    QString saveDir;
    LogCapture *log = nullptr;
};

int main(int argc, char **argv)
{
    // No X server: the recorder must not need one with this grabber.
    qunsetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ReplayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ReplayTest.moc"
