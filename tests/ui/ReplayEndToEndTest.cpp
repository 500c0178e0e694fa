// Instant replay through the main window, on a desktop with a tray and a
// sound server of the test's own, flash-and-beep markers playing: "即时回放"
// under "更多录制", turned on from the tray; the tray and the window show it
// and nothing is written. After 90 s with "回放时长" at 1 minute the save key
// gives a file of 60 s (within one key frame interval) that ends with the key
// press, holds every frame and keeps the markers in step; "保存最近30秒"
// right after gives 30 s; both are listed. The start key then records from
// the same encoder and the stop key ends that recording, an ordinary file,
// while the replay goes on and saves again. Turned off from the tray, the
// replay lists nothing more.
#include "UiTestUtil.h"
#include "capture/LogCapture.h"

#include "app/DpiUtil.h"
#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "app/Utils.h"
#include "engine/output/FileFinisher.h"
#include "engine/video/Recorder.h"
#include "ui/MainWindow.h"
#include "ui/RecordWidget.h"
#include "ui/session/RecordingSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// Xlib last: its macros (Bool, None) clash with Qt's names.
#include "SyncMarkers.h"
#include <X11/Xlib.h>

namespace {

const int kFps = 10;
// x264's key frame interval is 20 frames.
const double kKeyInterval = 20.0 / kFps;
// Where the end mark is painted (device pixels, the screen recorded at its size).
const QRect kEndMark(500, 100, 100, 100);

// Paints a rectangle of the root window (the desktop behind every window).
void paintRoot(const QRect &r, unsigned long rgb)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return;
    GC gc = XCreateGC(dpy, DefaultRootWindow(dpy), 0, nullptr);
    XSetForeground(dpy, gc, rgb);
    XFillRectangle(dpy, DefaultRootWindow(dpy), gc, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()));
    XFreeGC(dpy, gc);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

// The time in the file of the first frame whose middle of kEndMark is green;
// -1 when none is.
double firstGreenAt(const QString &path)
{
    const QByteArray times = syncmarkers::runTool("ffprobe",
        { "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0", path });
    const QList<QByteArray> lines = times.split('\n');
    const QString crop = QStringLiteral("20:20:%1:%2").arg(kEndMark.x() + 40).arg(kEndMark.y() + 40);
    const QByteArray rgb = syncmarkers::runTool(
        "ffmpeg", { "-v", "error", "-i", path, "-an", "-vf", "crop=" + crop + ",scale=1:1", "-f", "rawvideo",
                      "-pix_fmt", "rgb24", "-" });
    for (int i = 0; i + 2 < rgb.size() && i / 3 < lines.size(); i += 3) {
        if (uchar(rgb[i + 1]) > 180 && uchar(rgb[i]) < 80 && uchar(rgb[i + 2]) < 80)
            return lines[i / 3].trimmed().toDouble();
    }
    return -1;
}

QString probe(const QString &path, const char *entries)
{
    return QString::fromUtf8(syncmarkers::runTool("ffprobe",
                                 { "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                     entries, "-of", "csv=p=0", path }))
        .trimmed();
}


QString trayText(QSystemTrayIcon *tray, const QString &objectName)
{
    for (QAction *action : tray->contextMenu()->actions()) {
        if (action->objectName() == objectName)
            return action->text();
    }
    return QString();
}

} // namespace

class ReplayEndToEndTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "no sound server");
        QVERIFY(root.isValid());
        ProjectSettings::setConfigDir(root.filePath(QStringLiteral("config")));
        saveDir = root.filePath(QStringLiteral("videos"));
        QVERIFY(QDir().mkpath(saveDir));
        ProjectSettings *s = ProjectSettings::instance();
        s->setSaveDir(saveDir);
        s->setUpgradeUrl(QStringLiteral("http://127.0.0.1:9/none.json"));
        s->setReplaySeconds(60);
        s->setVideoFramerate(kFps);
        s->setVideoFramerateIndex(1);
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(true);
        DpiUtil::instance()->setDpi(96);
        log = LogCapture::install();
        QVERIFY2(QSystemTrayIcon::isSystemTrayAvailable(), "no tray on the desktop display");
        window = MainWindow::instance();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        tray = window->findChild<QSystemTrayIcon *>();
        QVERIFY(tray);
        QTRY_VERIFY_WITH_TIMEOUT(window->isScanFinished(), 20000);
    }

    void savesWhileItRuns()
    {
        using namespace syncmarkers;
        // The mode is offered under "更多录制".
        auto *more = window->findChild<QToolButton *>(QStringLiteral("moreBtn"));
        QVERIFY(more);
        QTest::mouseClick(more, Qt::LeftButton);
        QPushButton *offered = nullptr;
        QTRY_VERIFY((offered = qApp->activePopupWidget()
                             ? qApp->activePopupWidget()->findChild<QPushButton *>(QStringLiteral("replayBtn"))
                             : nullptr));
        QCOMPARE(offered->text(), QStringLiteral("即时回放"));
        qApp->activePopupWidget()->close();

        paintRoot(kEndMark, 0x000000);
        MarkerPlayer markers("spk", Square { 100, 100, 200 }, 1000, 1540);
        auto *mark = window->findChild<QLabel *>(QStringLiteral("replayMark"));
        QVERIFY(mark);
        QVERIFY(mark->isHidden());
        const QIcon idleIcon = tray->icon();
        QCOMPARE(trayText(tray, "replayToggleAction"), QStringLiteral("开启即时回放"));

        QVERIFY(uitest::chooseFromTray(tray, "replayToggleAction"));
        QTRY_VERIFY_WITH_TIMEOUT(RecordingSession::instance()->isReplaying(), 10000);
        QElapsedTimer running;
        running.start();
        QCOMPARE(window->recordMode(), int(RecordModeReplay));
        QCOMPARE(trayText(tray, "replayToggleAction"), QStringLiteral("关闭即时回放"));
        QVERIFY(!mark->isHidden());
        QVERIFY(tray->icon().cacheKey() != idleIcon.cacheKey());

        // 90 s, and nothing on disk meanwhile.
        while (running.elapsed() < 89000) {
            QTest::qWait(1000);
            QCOMPARE(QDir(saveDir).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
        }
        QVERIFY2(Recorder::instance()->replaySeconds() <= 60 + kKeyInterval + 0.5,
            qPrintable(QString::number(Recorder::instance()->replaySeconds())));
        // The end mark turns green a second before the key.
        paintRoot(kEndMark, 0x00FF00);
        QTest::qWait(1000);
        // From the key to the file's row in the list (printed, not judged:
        // the figure belongs to the bench).
        QElapsedTimer keyClock;
        qint64 listedMs = -1;
        const QMetaObject::Connection listed = connect(window->fileTable()->model(),
            &QAbstractItemModel::rowsInserted, this, [&keyClock, &listedMs] {
                if (listedMs < 0)
                    listedMs = keyClock.elapsed();
            });
        keyClock.start();
        QVERIFY(uitest::key(QStringLiteral("ctrl+F10")));
        // Two saves in a row: the last 30 s from the tray at once.
        QVERIFY(uitest::chooseFromTray(tray, "replaySaveRecentAction"));
        QTRY_COMPARE_WITH_TIMEOUT(window->fileTable()->rowCount(), 2, 20000);
        disconnect(listed);
        qInfo("save key to listed row: %lld ms", listedMs);
        markers.stop();
        QVERIFY(!markers.failed());

        QStringList files = QDir(saveDir).entryList({ QStringLiteral("*.mp4") }, QDir::Files, QDir::Time);
        QCOMPARE(files.size(), 2);
        // The longer one is the key's.
        std::sort(files.begin(), files.end(), [this](const QString &a, const QString &b) {
            return getMediaDuration(saveDir + "/" + a) > getMediaDuration(saveDir + "/" + b);
        });
        const struct
        {
            QString name;
            double asked;
        } cases[] = { { files[0], 60 }, { files[1], 30 } };
        for (const auto &c : cases) {
            const QString path = saveDir + "/" + c.name;
            const double duration = probe(path, "stream=duration").toDouble();
            const int frames = probe(path, "stream=nb_read_frames").toInt();
            const double green = firstGreenAt(path);
            const SyncFigures sync = measureSync(path, kFps, "40:40:180:180");
            const QString what = QStringLiteral("%1: %2 s, %3 frames, end mark at %4 s; markers: %5 paired of %6 "
                                                "beeps, offset mean %7 ms, spread %8 ms")
                                     .arg(c.name)
                                     .arg(duration)
                                     .arg(frames)
                                     .arg(green)
                                     .arg(sync.offsets.size())
                                     .arg(sync.onsets)
                                     .arg(sync.mean * 1000, 0, 'f', 1)
                                     .arg(sync.spread() * 1000, 0, 'f', 1);
            const SyncFigures::Runs runs = sync.runsOf(5);
            const QString inRuns = what
                + QStringLiteral("; over five markers: mean up to %1 ms, spread up to %2 ms")
                      .arg(runs.worstMean * 1000, 0, 'f', 1)
                      .arg(runs.widestSpread * 1000, 0, 'f', 1);
            qInfo().noquote() << inRuns;
            // The time asked for, starting at a key frame at most one interval early.
            QVERIFY2(duration >= c.asked - 0.2 && duration <= c.asked + kKeyInterval + 0.2, qPrintable(what));
            // Every frame of it (but those the grabber itself never made).
            QVERIFY2(frames <= duration * kFps + 2 && frames >= duration * kFps - 2 - framesNotGrabbed(),
                qPrintable(what + QStringLiteral(", %1 frames not grabbed").arg(framesNotGrabbed())));
            // Ends with the key press: the mark painted 1 s before it is in the
            // last second (the tray's save came a moment after the key).
            QVERIFY2(green >= 0, qPrintable(what));
            const double markToEnd = duration - green;
            QVERIFY2(markToEnd >= 0.5 && markToEnd <= (c.asked < 60 ? 2.5 : 1.5), qPrintable(what));
            // In step: every stretch as long as the sync test's recording
            // (five markers) within that test's limits, and the whole mean too.
            QVERIFY2(int(sync.offsets.size()) >= int(c.asked / 1.54) - 2, qPrintable(what));
            QVERIFY2(std::fabs(sync.mean) <= 0.040, qPrintable(what));
            QVERIFY2(runs.worstMean <= 0.040, qPrintable(inRuns));
            QVERIFY2(runs.widestSpread <= 1.0 / kFps + 0.020, qPrintable(inRuns));
        }

        // A recording while the replay runs: the start key records from the
        // same encoder, the stop key ends that recording, not the replay.
        QVERIFY(uitest::key(QStringLiteral("ctrl+F8")));
        QTRY_VERIFY_WITH_TIMEOUT(Recorder::instance()->isRecordingInReplay(), 5000);
        QElapsedTimer recording;
        recording.start();
        QTest::qWait(4000);
        QVERIFY(uitest::key(QStringLiteral("ctrl+F12")));
        QTRY_VERIFY_WITH_TIMEOUT(!Recorder::instance()->isRecordingInReplay(), 5000);
        const double recorded = recording.elapsed() / 1000.0;
        QVERIFY(RecordingSession::instance()->isReplaying());
        QTRY_COMPARE_WITH_TIMEOUT(window->fileTable()->rowCount(), 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!FileFinisher::instance()->isBusy(), 30000);
        QStringList now = QDir(saveDir).entryList({ QStringLiteral("*.mp4") }, QDir::Files);
        for (const QString &name : files)
            now.removeAll(name);
        QCOMPARE(now.size(), 1);
        {
            const QString path = saveDir + "/" + now.first();
            const double duration = probe(path, "stream=duration").toDouble();
            const int frames = probe(path, "stream=nb_read_frames").toInt();
            const QString what = QStringLiteral("%1: %2 s, %3 frames, %4 s between the keys")
                                     .arg(now.first())
                                     .arg(duration)
                                     .arg(frames)
                                     .arg(recorded);
            qInfo().noquote() << what;
            // From the first key frame after the start key to the stop key.
            QVERIFY2(duration <= recorded + 0.3 && duration >= recorded - kKeyInterval - 0.3, qPrintable(what));
            QVERIFY2(frames <= duration * kFps + 2 && frames >= duration * kFps - 2 - framesNotGrabbed(),
                qPrintable(what));
            QVERIFY2(probe(path, "packet=flags").startsWith('K'), qPrintable(what));
        }
        // The replay still saves afterwards.
        QVERIFY(uitest::key(QStringLiteral("ctrl+F10")));
        QTRY_COMPARE_WITH_TIMEOUT(window->fileTable()->rowCount(), 4, 20000);

        // Off from the tray: the mark and the dot go, nothing more is listed.
        QVERIFY(uitest::chooseFromTray(tray, "replayToggleAction"));
        QTRY_VERIFY_WITH_TIMEOUT(!RecordingSession::instance()->isReplaying(), 10000);
        QTRY_VERIFY(mark->isHidden());
        QCOMPARE(trayText(tray, "replayToggleAction"), QStringLiteral("开启即时回放"));
        QCOMPARE(tray->icon().cacheKey(), idleIcon.cacheKey());
        QTest::qWait(500);
        QCOMPARE(window->fileTable()->rowCount(), 4);
        QCOMPARE(QDir(saveDir).entryList(QDir::Files).size(), 4);
        QCOMPARE(Recorder::instance()->replayBytes(), 0);
    }

    void cleanupTestCase()
    {
        if (window)
            window->quit();
    }

private:
    // Frames the grabber left out so far, by its own count ("frame grab
    // late,frames skipped: N"): a machine busy with other work delays grabs.
    int framesNotGrabbed() const
    {
        int skipped = 0;
        for (const QString &line : log->matching(QStringLiteral("frame grab late,frames skipped:")))
            skipped += line.section(QStringLiteral("skipped:"), 1).section(QLatin1Char(' '), 1, 1).toInt();
        return skipped;
    }

    LogCapture *log = nullptr;
    QTemporaryDir root;
    QString saveDir;
    MainWindow *window = nullptr;
    QSystemTrayIcon *tray = nullptr;
};

QTEST_MAIN(ReplayEndToEndTest)
#include "ReplayEndToEndTest.moc"
