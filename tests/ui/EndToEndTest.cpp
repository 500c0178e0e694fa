// End to end from the main window on the private X and PulseAudio servers:
// pick a mode, start with Ctrl+F8, let the countdown run, record, pause and
// resume with Ctrl+F8, stop with Ctrl+F12; the file must exist with the
// recorded length (paused time left out), the list must be open and the new
// row selected. Run once on the bare X server and once under a window
// manager with a tray (tests/on-desktop.sh): the window is iconified for the
// countdown, the tray menu opens the window and quits, the settings dialog
// takes the keyboard back when clicked, and its colour and file choosers
// open above it.
#include "DesktopCheck.h"
#include "UiTestUtil.h"

#include "app/DpiUtil.h"
#include "app/ProjectSettings.h"
#include "app/Utils.h"
#include "engine/audio/AudioRecorder.h"
#include "engine/output/FileFinisher.h"
#include "engine/video/Recorder.h"
#include "platform/hotkey/GlobalHotkey.h"
#include "ui/MainWindow.h"
#include "ui/RecordWidget.h"
#include "ui/camera/CameraWidget.h"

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

// Pixels within a few steps of colour in the frame shown at `at` seconds of
// the recording; -1 when no frame could be decoded.
int pixelsOfColour(const QString &path, double at, const QColor &colour)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), QString::number(at),
                  QStringLiteral("-i"), path, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                  QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return -1;
    const QByteArray rgb = ffmpeg.readAllStandardOutput();
    if (rgb.size() < 3)
        return -1;
    int count = 0;
    for (int i = 0; i + 2 < rgb.size(); i += 3) {
        if (qAbs(uchar(rgb[i]) - colour.red()) <= 6 && qAbs(uchar(rgb[i + 1]) - colour.green()) <= 6
            && qAbs(uchar(rgb[i + 2]) - colour.blue()) <= 6)
            ++count;
    }
    return count;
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
        // A sound recording has no camera picture to add.
        auto *camera = panel->findChild<CameraWidget *>();
        QVERIFY(camera);
        QCOMPARE(camera->isVisible(), suffix != QLatin1String("mp3"));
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
        // A sound recording shows the window again once it runs; while the
        // screen is recorded, the window stays out of the picture.
        QElapsedTimer clock;
        clock.start();
        const bool screenRecorded = suffix == QLatin1String("mp4");
        if (screenRecorded) {
            QTest::qWait(1500);
            QVERIFY2(desktop::isIconified(window), "the window came back into the recorded screen");
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!desktop::isIconified(window), 5000);
        }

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

        // The stop brings the window back, the list open.
        QTRY_VERIFY_WITH_TIMEOUT(!desktop::isIconified(window), 5000);
        QVERIFY(!window->fileTable()->isHidden());
        QCOMPARE(window->size(), QSize(1000, 580));
        // Where a window manager honours the minimising, no frame shows the
        // window: no patch of its title bar's colour in the first seconds.
        if (screenRecorded && desktop::windowManagerRunning()) {
            for (const double at : {0.5, 1.5}) {
                const int seen = pixelsOfColour(path, at, QColor(0x21, 0x23, 0x32));
                qInfo("frame at %.1f s: %d pixels of the title bar's colour", at, seen);
                QVERIFY2(seen >= 0, "no frame decoded");
                QVERIFY2(seen < 2000, "the program's window is in the recording");
            }
        }
        const int selected = window->fileTable()->currentRow();
        // The new recording heads the list.
        QCOMPARE(selected, 0);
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
        QVERIFY(uitest::chooseFromTray(tray, QStringLiteral("打开主界面")));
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

        QVERIFY(uitest::chooseFromTray(tray, QStringLiteral("打开主界面")));
        QTRY_VERIFY_WITH_TIMEOUT(desktop::isStackedAbove(window, coverId.toULong()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 5000);
        cover.kill();
        cover.waitForFinished();
    }

    // The settings dialog is an ordinary managed window: after another
    // program took the keyboard, a click on the dialog gives it back, and Esc
    // closes it.
    void settingsDialogTakesTheKeyboardBack()
    {
        bool managed = false, bypasses = true, activeAgain = false, closedByEsc = false;
        answerModalAfter(nullptr, [&](QWidget *dialog) {
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            bypasses = desktop::bypassesWindowManager(dialog);
            if (!desktop::windowManagerRunning()) {
                QVERIFY(!desktop::expected());
                managed = activeAgain = closedByEsc = true;
                dialog->findChild<QPushButton *>(QStringLiteral("closeBtn"))->click();
                return;
            }
            QTRY_VERIFY_WITH_TIMEOUT(desktop::isManaged(dialog), 5000);
            managed = true;
            QProcess cover;
            cover.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("300x80-0-0"),
                                                     QStringLiteral("-title"), QStringLiteral("vantorec-typing"),
                                                     QStringLiteral("another program")});
            QVERIFY(cover.waitForStarted());
            QString coverId;
            QVERIFY(QTest::qWaitFor([&] {
                QProcess search;
                search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                         QStringLiteral("--name"), QStringLiteral("^vantorec-typing$")});
                search.waitForFinished();
                coverId = QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n')).first().trimmed();
                return !coverId.isEmpty();
            }, 10000));
            QVERIFY(uitest::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), coverId}));
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isActiveWindow(), 5000);
            // A click on a label of the dialog (clear of a panel along the
            // screen's top edge), which does nothing but take the focus.
            const QPoint origin = desktop::screenPosition(dialog);
            QPoint at;
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                const QPoint inDialog = label->mapTo(dialog, label->rect().center());
                if (label->isVisible() && !label->text().isEmpty() && origin.y() + inDialog.y() > 80
                    && dialog->rect().contains(inDialog)) {
                    at = origin + inDialog;
                    break;
                }
            }
            QVERIFY(!at.isNull());
            QVERIFY(uitest::click(at));
            activeAgain = QTest::qWaitFor([dialog] { return dialog->isActiveWindow(); }, 5000);
            if (activeAgain) {
                QVERIFY(uitest::key(QStringLiteral("Escape")));
                closedByEsc = QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 5000);
            }
            if (dialog->isVisible())
                dialog->findChild<QPushButton *>(QStringLiteral("closeBtn"))->click();
            cover.kill();
            cover.waitForFinished();
        });
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("settingsBtn")), Qt::LeftButton);
        QVERIFY2(!bypasses, "the settings dialog bypasses the window manager");
        QVERIFY2(managed, "the window manager does not list the settings dialog");
        QVERIFY2(activeAgain, "a click did not give the settings dialog the keyboard back");
        QVERIFY2(closedByEsc, "Esc did not close the settings dialog");
    }

    // The settings dialog's colour and file choosers open above it, where the
    // user can see them.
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
            QVERIFY(uitest::chooseFromTray(tray, QStringLiteral("退出程序")));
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
