// Global hotkeys on the private X server: a key press from xdotool fires
// activated(); a combination another X client holds cannot be registered;
// the sequence can be set, registered, reset and read back.
#include "platform/hotkey/GlobalHotkey.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Runs xdotool with the given arguments and waits for it to end; the result is true only on exit
// code 0, so a missing xdotool or a failed key send fails the calling check instead of looking
// like a hotkey that did not fire.
bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

} // namespace

class HotkeyTest : public QObject
{
    Q_OBJECT
private slots:
    void pressFiresActivated()
    {
        // The second constructor argument registers the combination at once, and the next check
        // makes sure the grab took before any key is sent.
        GlobalHotkey hotkey(QKeySequence(QStringLiteral("Ctrl+F8")), true);
        QVERIFY(hotkey.isRegistered());
        QSignalSpy activated(&hotkey, &GlobalHotkey::activated);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+F8")}));
        // The press travels through the X server and back into the event loop, so the count is
        // polled for up to ten seconds instead of read as soon as xdotool returns.
        QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 1, 10000);
        // Other keys and the bare key do not count.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("F8")}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+F9")}));
        // A fixed wait, not a polled one, because the check is that nothing more arrives: 500 ms
        // gives stray presses time to be delivered.
        QTest::qWait(500);
        QCOMPARE(activated.count(), 1);
        // Once unregistered, the same ctrl+F8 must leave the count at 1.
        QVERIFY(hotkey.setRegistered(false));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+F8")}));
        QTest::qWait(500);
        QCOMPARE(activated.count(), 1);
    }

    void pressWithNumLockStillCounts()
    {
        GlobalHotkey hotkey(QKeySequence(QStringLiteral("Ctrl+F12")), true);
        QVERIFY(hotkey.isRegistered());
        QSignalSpy activated(&hotkey, &GlobalHotkey::activated);
        // Switches Num Lock on so the next press carries an extra modifier bit that the hotkey
        // must ignore.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+F12")}));
        QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 1, 10000);
        // Switches Num Lock back off so later tests see the keyboard as this one found it.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}));
    }

    void comboHeldByAnotherClientFails()
    {
        // A second connection to the same display plays the other client; a null name takes the
        // display from the DISPLAY variable.
        Display *other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const KeyCode code = XKeysymToKeycode(other, XK_F9);
        // XSync waits until the server has handled the grab, so the registration below really
        // meets it.
        XGrabKey(other, code, ControlMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
        XSync(other, False);

        GlobalHotkey hotkey(QKeySequence(QStringLiteral("Ctrl+F9")));
        QVERIFY(!hotkey.setRegistered(true));
        QVERIFY(!hotkey.isRegistered());

        // Once the other client lets go, the same combination registers.
        XUngrabKey(other, code, ControlMask, DefaultRootWindow(other));
        // The ungrab must reach the server before the retry, hence XSync before the connection is
        // closed.
        XSync(other, False);
        XCloseDisplay(other);
        QVERIFY(hotkey.setRegistered(true));
        QVERIFY(hotkey.isRegistered());
    }

    void sameComboTwiceInOneProgramFails()
    {
        GlobalHotkey first(QKeySequence(QStringLiteral("Alt+F7")), true);
        QVERIFY(first.isRegistered());
        GlobalHotkey second(QKeySequence(QStringLiteral("Alt+F7")));
        // The same process already holds Alt+F7 through first, so second is refused as well.
        QVERIFY(!second.setRegistered(true));
    }

    void setRegisterResetRead()
    {
        GlobalHotkey hotkey;
        QVERIFY(hotkey.shortcut().isEmpty());
        // An empty sequence cannot be registered.
        QVERIFY(!hotkey.setRegistered(true));
        QVERIFY(hotkey.setShortcut(QKeySequence(QStringLiteral("Shift+F10")), true));
        QCOMPARE(hotkey.shortcut(), QKeySequence(QStringLiteral("Shift+F10")));
        QVERIFY(hotkey.isRegistered());
        // Re-binding releases the old combination and grabs the new one.
        QVERIFY(hotkey.setShortcut(QKeySequence(QStringLiteral("Ctrl+F11")), true));
        QCOMPARE(hotkey.shortcut().toString(), QStringLiteral("Ctrl+F11"));
        // This probe can take Shift+F10 only if the re-bind above released it.
        GlobalHotkey probe(QKeySequence(QStringLiteral("Shift+F10")));
        QVERIFY(probe.setRegistered(true));
        // Resetting both releases the grab and clears the sequence, as the next two checks show.
        QVERIFY(hotkey.resetShortcut());
        QVERIFY(!hotkey.isRegistered());
        QVERIFY(hotkey.shortcut().isEmpty());

        QSignalSpy activated(&hotkey, &GlobalHotkey::activated);
        // After the reset ctrl+F11 must not fire; the probe keeps Shift+F10 until the end of the
        // method.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+F11")}));
        QTest::qWait(400);
        QCOMPARE(activated.count(), 0);
    }
};

QTEST_MAIN(HotkeyTest)
#include "HotkeyTest.moc"
