// End to end from the main window on the private X and PulseAudio servers:
// pick a mode, start with Ctrl+F8, let the countdown run, record, pause and
// resume with Ctrl+F8, stop with Ctrl+F12; the file must exist with the
// recorded length (paused time left out), the list must be open and the new
// row selected.
#include "app/DpiUtil.h"
#include "app/ProjectSettings.h"
#include "app/Utils.h"
#include "engine/audio/AudioRecorder.h"
#include "engine/video/Recorder.h"
#include "platform/hotkey/GlobalHotkey.h"
#include "ui/MainWindow.h"
#include "ui/RecordWidget.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

bool key(const QString &combo)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), combo}) == 0;
}

} // namespace

class EndToEndTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        ProjectSettings::setConfigDir(root.filePath(QStringLiteral("config")));
        saveDir = root.filePath(QStringLiteral("videos"));
        QVERIFY(QDir().mkpath(saveDir));
        ProjectSettings::instance()->setSaveDir(saveDir);
        DpiUtil::instance()->setDpi(96);
        // No update check against the network from a test.
        ProjectSettings::instance()->setUpgradeUrl(QStringLiteral("http://127.0.0.1:9/none.json"));
        window = MainWindow::instance();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(window->isScanFinished(), 20000);
        QCOMPARE(window->fileTable()->rowCount(), 0);
    }

    void record_data()
    {
        QTest::addColumn<QString>("modeButton");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("full screen") << "fullscreenBtn" << "mp4";
        QTest::newRow("sound only") << "soundBtn" << "mp3";
    }

    void record()
    {
        QFETCH(QString, modeButton);
        QFETCH(QString, suffix);
        RecordWidget *panel = window->recordPanel();
        if (!panel->isHidden())
            QTest::mouseClick(panel->backButton(), Qt::LeftButton);
        QTRY_VERIFY(panel->isHidden());
        auto *button = window->findChild<QToolButton *>(modeButton);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!panel->isHidden());
        const int rowsBefore = window->fileTable()->rowCount();

        QVERIFY(key(QStringLiteral("ctrl+F8")));
        QTRY_COMPARE_WITH_TIMEOUT(panel->recordState(), 1, 15000);
        // A second start during the countdown changes nothing.
        QVERIFY(key(QStringLiteral("ctrl+F8")));
        QTRY_COMPARE_WITH_TIMEOUT(panel->recordState(), 2, 15000);
        QElapsedTimer clock;
        clock.start();

        // Wall-clock time spent recording, measured at the state changes.
        QTRY_VERIFY_WITH_TIMEOUT(panel->timeText() >= QStringLiteral("00:00:02"), 20000);
        QVERIFY(key(QStringLiteral("ctrl+F8")));
        QTRY_COMPARE_WITH_TIMEOUT(panel->recordState(), 3, 10000);
        const double firstPart = clock.elapsed() / 1000.0;
        QTest::qWait(3000);
        QVERIFY(key(QStringLiteral("ctrl+F8")));
        QTRY_COMPARE_WITH_TIMEOUT(panel->recordState(), 2, 10000);
        clock.restart();
        QTest::qWait(2000);
        QVERIFY(key(QStringLiteral("ctrl+F12")));
        QTRY_VERIFY_WITH_TIMEOUT(panel->recordState() != 2, 30000);
        const double recorded = firstPart + clock.elapsed() / 1000.0;
        QTRY_COMPARE_WITH_TIMEOUT(panel->recordState(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(window->fileTable()->rowCount(), rowsBefore + 1, 10000);

        // The stop hotkey with nothing recording adds nothing.
        QVERIFY(key(QStringLiteral("ctrl+F12")));
        QTest::qWait(500);
        QCOMPARE(window->fileTable()->rowCount(), rowsBefore + 1);

        const QStringList files = QDir(saveDir).entryList({QStringLiteral("*.") + suffix}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString path = saveDir + QStringLiteral("/") + files.first();
        const double duration = getMediaDuration(path);
        qInfo("recorded %s: %.2f s in the file, %.2f s of recording", qPrintable(suffix), duration, recorded);
        // The three paused seconds are left out; polling and key delivery
        // blur each state change by a few tenths of a second.
        QVERIFY2(qAbs(duration - recorded) <= 1.5,
                 qPrintable(QStringLiteral("duration %1, recorded %2").arg(duration).arg(recorded)));

        QVERIFY(!window->fileTable()->isHidden());
        QCOMPARE(window->size(), QSize(1000, 580));
        const int selected = window->fileTable()->currentRow();
        QCOMPARE(selected, rowsBefore);
        QVERIFY(window->fileTable()->selectionModel()->isRowSelected(selected, QModelIndex()));
        auto *label = qobject_cast<QLabel *>(window->fileTable()->cellWidget(selected, 0));
        QVERIFY(label);
        QCOMPARE(label->toolTip(), files.first());
        const RecordFile listed = window->recordings().last();
        QCOMPARE(listed.filePath, path);
        QVERIFY(listed.fileSize > 0);
        QVERIFY(qAbs(listed.duration - duration) < 0.01);
    }

    // Last: quitting stops a running recording so the file is complete.
    void quitFinishesRecording()
    {
        RecordWidget *panel = window->recordPanel();
        if (!panel->isHidden())
            QTest::mouseClick(panel->backButton(), Qt::LeftButton);
        QTest::mouseClick(window->findChild<QToolButton *>(QStringLiteral("gameBtn")), Qt::LeftButton);
        const QStringList before = QDir(saveDir).entryList({QStringLiteral("*.mp4")}, QDir::Files);
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("startBtn")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Recorder::instance()->state(), 2, 15000);
        QTest::qWait(2500);
        // No event loop runs here, so quit() returns after its clean-up.
        window->quit();
        QCOMPARE(Recorder::instance()->state(), 0);
        QVERIFY(!panel->startAndPauseHotkey()->isRegistered());
        QVERIFY(!panel->stopHotkey()->isRegistered());
        QStringList after = QDir(saveDir).entryList({QStringLiteral("*.mp4")}, QDir::Files);
        QCOMPARE(after.size(), 2);
        for (const QString &name : before)
            after.removeAll(name);
        QCOMPARE(after.size(), 1);
        const double duration = getMediaDuration(saveDir + QStringLiteral("/") + after.first());
        QVERIFY2(duration >= 1.5 && duration <= 4.5, qPrintable(QString::number(duration)));
    }

private:
    QTemporaryDir root;
    QString saveDir;
    MainWindow *window = nullptr;
};

QTEST_MAIN(EndToEndTest)
#include "tst_e2e.moc"
