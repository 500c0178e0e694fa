// What a Wayland session does not allow is said in the settings dialog rather
// than silently broken: click circles and the highlight are disabled with a
// reason, and the hotkey rows say that hotkeys need the program's focus. On
// X11 nothing of this shows. Runs on the private X server; the session type
// is switched through XDG_SESSION_TYPE, which the program reads when asked.
#include "UiTestUtil.h"

#include "app/RecordMode.h"
#include "engine/video/BaseCapture.h"
#include "ui/RecordWidget.h"
#include "ui/settings/SettingsDialog.h"

#include <QAbstractButton>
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
    }

private:
    std::shared_ptr<QTemporaryDir> settingsDir;
    RecordWidget *panel = nullptr;
};

QTEST_MAIN(WaylandNoticesTest)
#include "WaylandNoticesTest.moc"
