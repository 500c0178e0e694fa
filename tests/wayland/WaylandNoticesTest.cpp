// What a Wayland session does not allow is said rather than silently broken:
// in the settings dialog click circles and the highlight are disabled with a
// reason and the hotkey rows say that hotkeys need the program's focus;
// mouse-follow recording, which needs the pointer's position on the whole
// desktop, is refused with a message, and so is window recording where the
// portal casts no single windows. On X11 nothing of this shows. Runs on the private X server; the session type
// is switched through XDG_SESSION_TYPE, which the program reads when asked.
#include "UiTestUtil.h"

#include "app/RecordMode.h"
#include "engine/video/BaseCapture.h"
#include "platform/hotkey/GlobalHotkey.h"
#include "ui/MainWindow.h"
#include "ui/RecordWidget.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/window/WindowPicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

class WaylandNoticesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qunsetenv("WAYLAND_DISPLAY");
        settingsDir = uitest::freshSettings();
        RecordModeHolder::set(RecordModeNone);
        panel = new RecordWidget;
    }

    void settingsDialog_data()
    {
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<bool>("wayland");
        QTest::newRow("x11") << QByteArray("x11") << false;
        QTest::newRow("wayland") << QByteArray("wayland") << true;
    }

    void settingsDialog()
    {
        QFETCH(QByteArray, session);
        QFETCH(bool, wayland);
        qputenv("XDG_SESSION_TYPE", session);
        QCOMPARE(std::strcmp(screenCaptureName(), wayland ? "wayland portal" : "x11 shm"), 0);
        SettingsDialog dialog(panel);
        for (const char *name : {"mouseEffectCheckBox", "mouseHighlightCheckBox"}) {
            auto *box = dialog.findChild<QAbstractButton *>(QLatin1String(name));
            QVERIFY(box);
            QCOMPARE(box->isEnabled(), !wayland);
            QCOMPARE(box->toolTip().contains(QStringLiteral("Wayland")), wayland);
        }
        QVERIFY(dialog.findChild<QAbstractButton *>(QStringLiteral("mouseDisplayCheckBox"))->isEnabled());
        auto *note = dialog.findChild<QLabel *>(QStringLiteral("waylandHotkeyNote"));
        QCOMPARE(note != nullptr, wayland);
        if (note)
            QVERIFY(note->text().contains(QStringLiteral("焦点")));
        QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("startAndPauseKeyComboBox"))->isEnabled(),
            !panel->hotkeysThroughPortal());
    }

    // Run in the Wayland session with the test backend for the GlobalShortcuts
    // portal (wayland_shortcuts_note): once the desktop has bound the keys,
    // the note says it owns them and the rows cannot change them; the X11
    // grabs are released. Elsewhere the program never binds through the portal.
    void desktopOwnsBoundKeys()
    {
        qputenv("XDG_SESSION_TYPE", "wayland");
        if (qEnvironmentVariableIsEmpty("VANTOREC_SHORTCUTS_NAME")) {
            QTest::qWait(500);
            QVERIFY(!panel->hotkeysThroughPortal());
            QVERIFY(panel->startAndPauseHotkey()->isRegistered());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(panel->hotkeysThroughPortal(), 10000);
        QVERIFY(!panel->startAndPauseHotkey()->isRegistered());
        QVERIFY(!panel->stopHotkey()->isRegistered());
        QVERIFY(panel->refusedHotkeys().isEmpty());
        SettingsDialog dialog(panel);
        auto *note = dialog.findChild<QLabel *>(QStringLiteral("waylandHotkeyNote"));
        QVERIFY(note);
        QVERIFY2(
            note->text().contains(QStringLiteral("桌面")) && !note->text().contains(QStringLiteral("焦点")),
            qPrintable(note->text()));
        for (const char *name : { "startAndPauseControlComboBox", "startAndPauseKeyComboBox",
                 "stopControlComboBox", "stopKeyComboBox" }) {
            auto *box = dialog.findChild<QComboBox *>(QLatin1String(name));
            QVERIFY(box);
            QVERIFY(!box->isEnabled());
        }
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("startAndPauseConflictLabel"))->isHidden());
    }

    void mouseFollowNeedsThePointer_data() { settingsDialog_data(); }

    // Last: the main window takes the hotkeys over from the panel above.
    void mouseFollowNeedsThePointer()
    {
        QFETCH(QByteArray, session);
        QFETCH(bool, wayland);
        qputenv("XDG_SESSION_TYPE", session);
        delete panel;
        panel = nullptr;
        MainWindow *window = MainWindow::instance();
        // Whatever modal window the click opens is noted and closed.
        QString opened, text;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            opened = QString::fromLatin1(dialog->metaObject()->className());
            for (const QLabel *label : dialog->findChildren<QLabel *>())
                text += label->text() + QLatin1Char('\n');
            dialog->reject();
        });
        poll.start(100);
        window->onMouseFollowRecordBtnClick();
        poll.stop();
        QCOMPARE(opened, wayland ? QStringLiteral("ExMessageBox") : QStringLiteral("MouseFollowRecordDialog"));
        QCOMPARE(text.contains(QStringLiteral("鼠标跟随录制")), wayland);
        QCOMPARE(RecordModeHolder::get(), int(RecordModeNone));
    }

    void windowRecordingNeedsWindowSources_data() { settingsDialog_data(); }

    // The portal here (xdg-desktop-portal-wlr, or none at all) casts whole
    // monitors only: window recording is refused with a message saying so.
    // On X11 the window picker opens instead (and Escape closes it).
    void windowRecordingNeedsWindowSources()
    {
        QFETCH(QByteArray, session);
        QFETCH(bool, wayland);
        qputenv("XDG_SESSION_TYPE", session);
        MainWindow *window = MainWindow::instance();
        QString opened, text;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            opened = QString::fromLatin1(dialog->metaObject()->className());
            for (const QLabel *label : dialog->findChildren<QLabel *>())
                text += label->text() + QLatin1Char('\n');
            dialog->reject();
        });
        poll.start(100);
        window->onWindowRecordBtnClick();
        poll.stop();
        WindowPicker *picker = window->findChild<WindowPicker *>();
        QCOMPARE(picker != nullptr, !wayland);
        QCOMPARE(opened, wayland ? QStringLiteral("ExMessageBox") : QString());
        QCOMPARE(text.contains(QStringLiteral("窗口来源")), wayland);
        if (picker) {
            QPointer<WindowPicker> alive(picker);
            QTRY_VERIFY(picker->isGrabbing());
            QVERIFY(uitest::key(QStringLiteral("Escape")));
            QTRY_VERIFY(!alive);
        }
        QCOMPARE(RecordModeHolder::get(), int(RecordModeNone));
        window->showNormal();
    }

private:
    std::shared_ptr<QTemporaryDir> settingsDir;
    RecordWidget *panel = nullptr;
};

QTEST_MAIN(WaylandNoticesTest)
#include "WaylandNoticesTest.moc"
