// Stopping a recording whose file takes seconds to finish (the disk is slow
// to sync it, SlowSync.cpp): the real main window on the private X and
// PulseAudio servers keeps handling events while the file is finished, lists
// the recording at once as "保存中…" with play, rename and delete disabled,
// and turns the row into a normal one when the file is ready. A new recording
// starts while the last file is still being finished. Quitting while a file
// is being finished shows "正在保存录制文件，请稍候…" and exits once it is
// done; the file plays and has no fragments.
#include "Mp4TopBoxes.h"
#include "RecordingProbe.h"

#include "app/DpiUtil.h"
#include "app/ProjectSettings.h"
#include "engine/output/FileFinisher.h"
#include "engine/video/Recorder.h"
#include "ui/MainWindow.h"
#include "ui/RecordWidget.h"
#include "ui/list/RecordList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// Each fsync of the finish (the file, then its folder) waits this long.
const char kSyncDelayMs[] = "2500";

// Nanoseconds the calling thread has waited for a processor while runnable
// (the scheduler's run delay), -1 when the kernel does not say.
qint64 runQueueWaitNs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() >= 2 ? fields.at(1).toLongLong() : -1;
}

// Ticks of a 10 ms timer on the GUI thread, to find the longest time the
// thread handled no events. On a machine loaded by other programs the thread
// also waits for a processor; that wait is the machine's, not the program's,
// and is taken out of each gap (a thread blocked in a call or busy counts).
class TickRecorder : public QObject
{
public:
    TickRecorder()
    {
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [this] { mark(); });
        clock.start();
        timer.start(10);
    }
    // The longest gap between ticks in [from, to], less the wait for a
    // processor within it; `raw` the same gap as measured, `at` its end.
    qint64 longestGap(int fromTick, int toTick, qint64 *raw, qint64 *at) const
    {
        qint64 gap = 0;
        for (int i = fromTick + 1; i <= toTick && i < ticks.size(); ++i) {
            const qint64 span = ticks[i].ms - ticks[i - 1].ms;
            const qint64 waited = ticks[i].waitNs >= 0 && ticks[i - 1].waitNs >= 0
                ? (ticks[i].waitNs - ticks[i - 1].waitNs) / 1000000
                : 0;
            if (span - waited > gap) {
                gap = span - waited;
                *raw = span;
                *at = ticks[i].ms;
            }
        }
        return gap;
    }
    qint64 now() const { return clock.elapsed(); }
    // Marks a tick now (also at the ends of a measured window).
    int mark()
    {
        ticks.append(Tick { clock.elapsed(), runQueueWaitNs() });
        return ticks.size() - 1;
    }
    int count() const { return ticks.size(); }
    qint64 tick(int i) const { return ticks.at(i).ms; }

private:
    struct Tick
    {
        qint64 ms;
        qint64 waitNs;
    };
    QTimer timer;
    QElapsedTimer clock;
    QVector<Tick> ticks;
};

} // namespace

class FinishTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stopListsRowWhileSaving();
    void newRecordingWhileSaving();
    void quitWaitsForSaving();

private:
    void chooseFullScreen();
    // Starts from the panel's start button and records about `ms` milliseconds.
    void record(int ms);
    int rowOfPath(const QString &path) const;
    QLabel *durationLabel(int row) const;
    QPushButton *rowButton(int row, const char *name) const;
    QString newestRecording() const;

    QTemporaryDir root;
    QString saveDir;
    MainWindow *window = nullptr;
};

void FinishTest::initTestCase()
{
    QVERIFY(root.isValid());
    ProjectSettings::setConfigDir(root.filePath(QStringLiteral("config")));
    saveDir = root.filePath(QStringLiteral("videos"));
    QVERIFY(QDir().mkpath(saveDir));
    ProjectSettings::instance()->setSaveDir(saveDir);
    ProjectSettings::instance()->setUpgradeUrl(QStringLiteral("http://127.0.0.1:9/none.json"));
    DpiUtil::instance()->setDpi(96);
    qputenv("VANTOREC_SLOW_SYNC_DIR", QFileInfo(saveDir).canonicalFilePath().toUtf8());
    qputenv("VANTOREC_SLOW_SYNC_MS", kSyncDelayMs);
    window = MainWindow::instance();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY_WITH_TIMEOUT(window->isScanFinished(), 20000);
}

void FinishTest::chooseFullScreen()
{
    RecordWidget *panel = window->recordPanel();
    if (panel->isHidden())
        QTest::mouseClick(window->findChild<QToolButton *>(QStringLiteral("fullscreenBtn")), Qt::LeftButton);
    QVERIFY(!panel->isHidden());
}

void FinishTest::record(int ms)
{
    chooseFullScreen();
    RecordWidget *panel = window->recordPanel();
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("startBtn")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Recorder::instance()->state(), 2, 15000);
    QTest::qWait(ms);
}

int FinishTest::rowOfPath(const QString &path) const
{
    const QMap<int, RecordFile> files = window->recordings();
    QTableWidget *table = window->fileTable();
    for (int row = 0; row < table->rowCount(); ++row) {
        const int id = table->cellWidget(row, 3)->property("uniqueID").toInt();
        if (files.value(id).filePath == path)
            return row;
    }
    return -1;
}

QLabel *FinishTest::durationLabel(int row) const
{
    return qobject_cast<QLabel *>(window->fileTable()->cellWidget(row, 1));
}

QPushButton *FinishTest::rowButton(int row, const char *name) const
{
    return window->fileTable()->cellWidget(row, 3)->findChild<QPushButton *>(QLatin1String(name));
}

QString FinishTest::newestRecording() const
{
    const QStringList files = QDir(saveDir).entryList({ QStringLiteral("*.mp4") }, QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : saveDir + QStringLiteral("/") + files.last();
}

void FinishTest::stopListsRowWhileSaving()
{
    record(3000);
    const QString path = Recorder::instance()->recordFile().filePath;
    TickRecorder ticks;
    // The file is handed over to be finished within the click, before the
    // stop frees the session's buffers, so its slowed syncs start before the
    // click returns.
    const qint64 clicked = ticks.now();
    QTest::mouseClick(
        window->recordPanel()->findChild<QPushButton *>(QStringLiteral("stopBtn")), Qt::LeftButton);
    // The stop has returned; the file is being finished.
    const qint64 stopped = ticks.now();
    QVERIFY(FileFinisher::instance()->isFinishing(path));
    const int row = rowOfPath(path);
    QVERIFY(row >= 0);
    QCOMPARE(durationLabel(row)->text(), QStringLiteral("保存中…"));
    for (const char *name : { "playBtn", "renameBtn", "removeBtn" })
        QVERIFY2(!rowButton(row, name)->isEnabled(), name);
    QVERIFY(rowButton(row, "openDirBtn")->isEnabled());
    const int id = window->fileTable()->cellWidget(row, 3)->property("uniqueID").toInt();
    QVERIFY(!window->renameRecord(id, QStringLiteral("renamed")));
    QVERIFY(!window->removeRecord(id));

    // The stop's own work on the GUI thread (the new row, the list opened,
    // laid out and painted, which waits on the X server) is done within the
    // first ticks after it; from then on the thread only waits for the finish,
    // which takes seconds more.
    const int ticksAtStop = ticks.count();
    QTRY_VERIFY(ticks.count() > ticksAtStop + 2);
    const int firstTick = ticksAtStop + 2;
    const qint64 finishFrom = ticks.tick(firstTick);
    qInfo("first tick after the stop %lld ms after it", finishFrom - stopped);
    QVERIFY(FileFinisher::instance()->isFinishing(path));
    QTRY_VERIFY_WITH_TIMEOUT(!FileFinisher::instance()->isFinishing(path), 60000);
    const int lastTick = ticks.mark();
    const qint64 finishTo = ticks.tick(lastTick);
    qint64 raw = 0;
    qint64 gapEnd = 0;
    const qint64 gap = ticks.longestGap(firstTick, lastTick, &raw, &gapEnd);
    qInfo("finish took %lld ms; longest time without a timer tick %lld ms (%lld ms with the wait for a "
          "processor), "
          "ending %lld ms into it",
        finishTo - finishFrom, gap, raw, gapEnd - finishFrom);
    // The two slowed syncs alone take twice kSyncDelayMs.
    QVERIFY(finishTo - clicked >= 2 * QByteArray(kSyncDelayMs).toInt());
    QVERIFY2(gap <= 100, qPrintable(QString::number(gap)));

    const int doneRow = rowOfPath(path);
    QCOMPARE(doneRow, row);
    QVERIFY(durationLabel(row)->text().contains(QLatin1Char(':')));
    QVERIFY(durationLabel(row)->text() != QStringLiteral("保存中…"));
    for (const char *name : { "playBtn", "renameBtn", "removeBtn", "openDirBtn" })
        QVERIFY2(rowButton(row, name)->isEnabled(), name);
    const RecordFile listed = window->recordings().value(id);
    QVERIFY(listed.duration >= 2.0);
    QCOMPARE(listed.fileSize, QFileInfo(path).size());
    QVERIFY(!topLevelBoxes(path).contains(QStringLiteral("moof")));
    QCOMPARE(QDir(saveDir).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void FinishTest::newRecordingWhileSaving()
{
    record(2000);
    const QString first = Recorder::instance()->recordFile().filePath;
    QTest::mouseClick(
        window->recordPanel()->findChild<QPushButton *>(QStringLiteral("stopBtn")), Qt::LeftButton);
    QVERIFY(FileFinisher::instance()->isFinishing(first));
    // File names are the start time in seconds.
    QTest::qWait(1100);
    QTest::mouseClick(
        window->recordPanel()->findChild<QPushButton *>(QStringLiteral("startBtn")), Qt::LeftButton);
    // Set up (its countdown runs) while the first file is being finished.
    QVERIFY(Recorder::instance()->state() != 0);
    QVERIFY(FileFinisher::instance()->isFinishing(first));
    const QString second = Recorder::instance()->recordFile().filePath;
    QVERIFY(second != first);
    QTRY_COMPARE_WITH_TIMEOUT(Recorder::instance()->state(), 2, 15000);
    QTest::qWait(2000);
    QTest::mouseClick(
        window->recordPanel()->findChild<QPushButton *>(QStringLiteral("stopBtn")), Qt::LeftButton);
    QVERIFY(FileFinisher::instance()->isFinishing(second));
    QTRY_VERIFY_WITH_TIMEOUT(!FileFinisher::instance()->isBusy(), 60000);
    for (const QString &path : { first, second }) {
        const int row = rowOfPath(path);
        QVERIFY(row >= 0);
        QVERIFY(durationLabel(row)->text() != QStringLiteral("保存中…"));
        const FileProbe probe = probeFile(path);
        QVERIFY(probe.ok);
        QVERIFY(!probe.streams.isEmpty() && probe.streams.first().frames > 0);
        QVERIFY(!topLevelBoxes(path).contains(QStringLiteral("moof")));
    }
}

void FinishTest::quitWaitsForSaving()
{
    // Last: quitting ends the test's event loops. The close button quits
    // while the recording runs; its file is finished before the exit.
    record(3000);
    const QString path = Recorder::instance()->recordFile().filePath;
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("closeBtn")), Qt::LeftButton);
    QCOMPARE(Recorder::instance()->state(), 0);
    QVERIFY(FileFinisher::instance()->isFinishing(path));
    QWidget *notice = window->savingNoticeBox();
    QVERIFY(notice);
    QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 5000);
    bool saysSaving = false;
    for (QLabel *label : notice->findChildren<QLabel *>())
        saysSaving = saysSaving || label->text() == QStringLiteral("正在保存录制文件，请稍候…");
    QVERIFY(saysSaving);
    QVERIFY(window->isVisible());

    // The program's exit ends every event loop, this one too.
    QEventLoop loop;
    QTimer::singleShot(60000, &loop, [&loop] { loop.exit(99); });
    const int code = loop.exec();
    QCOMPARE(code, 0);
    // Nothing ran since the exit: a finish still going would show here.
    QVERIFY(!FileFinisher::instance()->isBusy());
    const QStringList boxes = topLevelBoxes(path);
    QVERIFY2(!boxes.contains(QStringLiteral("moof")), qPrintable(boxes.join(QLatin1Char(' '))));
    const FileProbe probed = probeFile(path);
    QVERIFY(probed.ok);
    QVERIFY(!probed.streams.isEmpty() && probed.streams.first().frames > 0);
    QVERIFY(probed.duration >= 2.0);
}

QTEST_MAIN(FinishTest)
#include "FinishTest.moc"
