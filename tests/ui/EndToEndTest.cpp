// End to end from the main window on the private X and PulseAudio servers:
// pick a mode, start with Ctrl+F8, let the countdown run, record, pause and
// resume with Ctrl+F8, stop with Ctrl+F12; the file must exist with the
// recorded length (paused time left out), the list must be open and the new
// row selected. Run once on the bare X server and once under a window
// manager with a tray (tests/on-desktop.sh): the window is iconified for the
// countdown, the tray menu opens the window and quits, and the settings
// dialog's colour and file choosers open above it.
#include "DesktopCheck.h"
#include "UiTestUtil.h"

#include "app/DpiUtil.h"
#include "app/ProjectSettings.h"
#include "app/Utils.h"
#include "engine/audio/AudioRecorder.h"
#include "engine/video/FileFinisher.h"
#include "engine/video/Recorder.h"
#include "platform/hotkey/GlobalHotkey.h"
#include "ui/MainWindow.h"
#include "ui/RecordWidget.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace {

bool key(const QString &combo)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), combo}) == 0;
}

// Calls answer with the next modal window other than `current`, from the
// event loop (a modal exec() may be running).
void answerModalAfter(QWidget *current, std::function<void(QWidget *)> answer)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, current, answer] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == current || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start(50);
}

// Picks a tray menu entry the way a user does: a right click on the icon in
// the tray, then a click on the entry.
bool chooseFromTray(QSystemTrayIcon *tray, const QString &text)
{
    if (!uitest::click(tray->geometry().center(), 3))
        return false;
    QMenu *menu = tray->contextMenu();
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000))
        return false;
    QTest::qWait(200);
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return uitest::click(menu->mapToGlobal(menu->actionGeometry(action).center()));
    }
    return false;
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
        if (desktop::expected()) {
            QVERIFY2(desktop::windowManagerRunning(), "no window manager on the desktop display");
            QVERIFY2(QSystemTrayIcon::isSystemTrayAvailable(), "no tray on the desktop display");
        }
        window = MainWindow::instance();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        tray = window->findChild<QSystemTrayIcon *>();
        // The tray icon exists exactly where a tray does.
        QCOMPARE(tray != nullptr, QSystemTrayIcon::isSystemTrayAvailable());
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
        // The window gets out of the way for the countdown; the tray icon stays.
        QTRY_VERIFY_WITH_TIMEOUT(desktop::isIconified(window), 2000);
        if (tray)
            QVERIFY(tray->isVisible() && !tray->geometry().isEmpty());
        // A second start during the countdown changes nothing.
        QVERIFY(key(QStringLiteral("ctrl+F8")));
        QTRY_COMPARE_WITH_TIMEOUT(panel->recordState(), 2, 15000);
        // Shown again once recording runs.
        QTRY_VERIFY_WITH_TIMEOUT(!desktop::isIconified(window), 5000);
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
        // Listed at once; its length is read once the file is finished.
        QTRY_VERIFY_WITH_TIMEOUT(!FileFinisher::instance()->isBusy(), 30000);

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

    // "打开主界面" in the tray menu brings the minimised window back.
    void trayOpensWindow()
    {
        if (!tray) {
            QVERIFY(!desktop::expected());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!tray->geometry().isEmpty(), 5000);
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("minBtn")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(desktop::isIconified(window), 5000);
        QVERIFY(chooseFromTray(tray, QStringLiteral("打开主界面")));
        QTRY_VERIFY_WITH_TIMEOUT(!desktop::isIconified(window), 5000);
        QVERIFY(window->isVisible());
        QVERIFY(!tray->contextMenu()->isVisible());
    }

    // Another program's window covering the main window and holding the
    // focus: "打开主界面" brings the main window to the front with the focus.
    void trayRaisesCoveredWindow()
    {
        if (!tray) {
            QVERIFY(!desktop::expected());
            return;
        }
        QProcess cover;
        const QRect frame = window->frameGeometry();
        cover.start(QStringLiteral("xmessage"),
                    {QStringLiteral("-geometry"),
                     QStringLiteral("%1x%2+%3+%4").arg(frame.width() + 100).arg(frame.height() + 100)
                         .arg(qMax(0, frame.x() - 50)).arg(qMax(0, frame.y() - 50)),
                     QStringLiteral("-title"), QStringLiteral("vantorec-cover"), QStringLiteral("another program")});
        QVERIFY(cover.waitForStarted());
        QString coverId;
        QVERIFY(QTest::qWaitFor([&] {
            QProcess search;
            // xmessage does not say its process id; its title is unique.
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--name"), QStringLiteral("^vantorec-cover$")});
            search.waitForFinished();
            coverId = QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n')).first().trimmed();
            return !coverId.isEmpty();
        }, 10000));
        QVERIFY(uitest::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), coverId}));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isActiveWindow(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!desktop::isStackedAbove(window, coverId.toULong()), 5000);

        QVERIFY(chooseFromTray(tray, QStringLiteral("打开主界面")));
        QTRY_VERIFY_WITH_TIMEOUT(desktop::isStackedAbove(window, coverId.toULong()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 5000);
        cover.kill();
        cover.waitForFinished();
    }

    // The settings dialog bypasses the window manager; its colour and file
    // choosers must still open above it, where the user can see them.
    void settingsChoosersOpenAbove()
    {
        QWidget *settings = nullptr;
        bool colourAbove = false;
        bool fileAbove = false;
        auto checkAbove = [&settings](QWidget *chooser, bool *above) {
            QVERIFY(QTest::qWaitForWindowExposed(chooser));
            QTest::qWait(300);
            *above = desktop::isStackedAbove(chooser, settings);
            chooser->close();
        };
        answerModalAfter(nullptr, [&](QWidget *dialog) {
            settings = dialog;
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            answerModalAfter(settings, [&](QWidget *chooser) {
                QVERIFY(qobject_cast<QColorDialog *>(chooser));
                checkAbove(chooser, &colourAbove);
            });
            dialog->findChild<QPushButton *>(QStringLiteral("mouseLeftButtonColorBtn"))->click();
            answerModalAfter(settings, [&](QWidget *chooser) {
                QVERIFY(qobject_cast<QFileDialog *>(chooser));
                checkAbove(chooser, &fileAbove);
            });
            dialog->findChild<QPushButton *>(QStringLiteral("watermarkImageBtn"))->click();
            dialog->findChild<QPushButton *>(QStringLiteral("closeBtn"))->click();
        });
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("settingsBtn")), Qt::LeftButton);
        QVERIFY(settings);
        QVERIFY2(colourAbove, "the colour chooser opened below the settings dialog");
        QVERIFY2(fileAbove, "the file chooser opened below the settings dialog");
    }

    // Last: quitting ("退出程序" in the tray menu where there is a tray) stops
    // a running recording so the file is complete.
    void quitFinishesRecording()
    {
        RecordWidget *panel = window->recordPanel();
        if (!panel->isHidden())
            QTest::mouseClick(panel->backButton(), Qt::LeftButton);
        QTest::mouseClick(window->findChild<QToolButton *>(QStringLiteral("gameBtn")), Qt::LeftButton);
        const QStringList before = QDir(saveDir).entryList({QStringLiteral("*.mp4")}, QDir::Files);
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("startBtn")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Recorder::instance()->state(), 2, 15000);
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(2500);
        // No event loop runs here, so quit() returns after its clean-up.
        if (tray)
            QVERIFY(chooseFromTray(tray, QStringLiteral("退出程序")));
        else
            window->quit();
        QTRY_COMPARE_WITH_TIMEOUT(Recorder::instance()->state(), 0, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!FileFinisher::instance()->isBusy(), 30000);
        // Reaching the tray menu takes a moment of its own.
        const double recorded = clock.elapsed() / 1000.0;
        QCOMPARE(Recorder::instance()->state(), 0);
        QVERIFY(!panel->startAndPauseHotkey()->isRegistered());
        QVERIFY(!panel->stopHotkey()->isRegistered());
        QStringList after = QDir(saveDir).entryList({QStringLiteral("*.mp4")}, QDir::Files);
        QCOMPARE(after.size(), 2);
        for (const QString &name : before)
            after.removeAll(name);
        QCOMPARE(after.size(), 1);
        const double duration = getMediaDuration(saveDir + QStringLiteral("/") + after.first());
        QVERIFY2(duration >= 1.5 && duration <= recorded + 1.0,
                 qPrintable(QStringLiteral("duration %1, recorded %2").arg(duration).arg(recorded)));
    }

private:
    QTemporaryDir root;
    QString saveDir;
    MainWindow *window = nullptr;
    QSystemTrayIcon *tray = nullptr;
};

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
