// The main window as a new user meets it, on a bare X server and under a
// window manager with a tray (tests/on-desktop.sh): a hotkey another program
// holds is reported once at start-up, and going back from region mode takes
// the region frame and its toolbar off the screen.
#include "DesktopCheck.h"
#include "UiTestUtil.h"

#include "app/DpiUtil.h"
#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "platform/hotkey/GlobalHotkey.h"
#include "ui/MainWindow.h"
#include "ui/RecordWidget.h"
#include "ui/region/AreasControlWeidget.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Every visible window that shows text containing `text` in a label of its own.
QList<QWidget *> windowsShowing(const QString &text)
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        for (QLabel *label : w->findChildren<QLabel *>()) {
            if (label->window() == w && label->text().contains(text)) {
                found << w;
                break;
            }
        }
    }
    return found;
}

} // namespace

class DesktopTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        if (desktop::expected()) {
            QVERIFY2(desktop::windowManagerRunning(), "no window manager on the desktop display");
            QVERIFY2(QSystemTrayIcon::isSystemTrayAvailable(), "no tray on the desktop display");
        }
        ProjectSettings::setConfigDir(root.filePath(QStringLiteral("config")));
        const QString saveDir = root.filePath(QStringLiteral("videos"));
        QVERIFY(QDir().mkpath(saveDir));
        ProjectSettings::instance()->setSaveDir(saveDir);
        ProjectSettings::instance()->setUpgradeUrl(QString());
        DpiUtil::instance()->setDpi(96);

        // Another program holds Ctrl+F12 (with the lock variants) before we start.
        other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const KeyCode code = XKeysymToKeycode(other, XK_F12);
        for (unsigned int extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
            XGrabKey(other, code, ControlMask | extra, DefaultRootWindow(other), True, GrabModeAsync,
                     GrabModeAsync);
        XSync(other, False);

        window = MainWindow::instance();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanupTestCase()
    {
        if (other)
            XCloseDisplay(other);
    }

    // Once, by a tray message where there is a tray, else by a box.
    void refusedHotkeyToldOnce()
    {
        QCOMPARE(window->recordPanel()->refusedHotkeys(), QStringList({QStringLiteral("Ctrl+F12")}));
        QTRY_COMPARE_WITH_TIMEOUT(windowsShowing(QStringLiteral("快捷键冲突!")).size(), 1, 5000);
        QWidget *notice = windowsShowing(QStringLiteral("快捷键冲突!")).first();
        QVERIFY(!windowsShowing(QStringLiteral("Ctrl+F12")).isEmpty());
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            QVERIFY2(notice->inherits("QBalloonTip"), notice->metaObject()->className());
        } else {
            QCOMPARE(notice->objectName(), QStringLiteral("hotkeyConflictBox"));
            QVERIFY(!windowsShowing(QStringLiteral("提示")).isEmpty());
        }
        QTest::qWait(1000);
        QCOMPARE(windowsShowing(QStringLiteral("快捷键冲突!")).size(), 1);
        notice->close();
        QTRY_VERIFY(windowsShowing(QStringLiteral("快捷键冲突!")).isEmpty());
    }

    // Back from region mode closes the frame and its toolbar, as their own
    // close button does, so they are neither on screen nor recorded later.
    void backFromRegionClosesFrame()
    {
        RecordWidget *panel = window->recordPanel();
        QVERIFY(panel->isHidden());
        QTest::mouseClick(window->findChild<QToolButton *>(QStringLiteral("regionBtn")), Qt::LeftButton);
        QTest::qWait(500);
        QVERIFY(uitest::drag(QPoint(300, 400), QPoint(900, 800)));
        AreasControlWeidget *frame = AreasControlWeidget::instance();
        QTRY_VERIFY_WITH_TIMEOUT(frame->isVisible() && frame->toolbarWidget()->isVisible(), 5000);
        QTRY_VERIFY(!panel->isHidden());
        QCOMPARE(window->recordMode(), int(RecordModeRegion));

        QTest::mouseClick(panel->backButton(), Qt::LeftButton);
        QTRY_VERIFY(!frame->isVisible());
        QVERIFY(!frame->toolbarWidget()->isVisible());
        QVERIFY(panel->isHidden());
        QCOMPARE(window->recordMode(), int(RecordModeNone));

        // Another mode starts without them.
        QTest::mouseClick(window->findChild<QToolButton *>(QStringLiteral("fullscreenBtn")), Qt::LeftButton);
        QVERIFY(!panel->isHidden());
        QTest::qWait(200);
        QVERIFY(!frame->isVisible());
        QVERIFY(!frame->toolbarWidget()->isVisible());
        QTest::mouseClick(panel->backButton(), Qt::LeftButton);
    }

private:
    QTemporaryDir root;
    Display *other = nullptr;
    MainWindow *window = nullptr;
};

QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
