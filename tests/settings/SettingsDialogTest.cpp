// The settings dialog against a real settings file and a real X server:
// which keys each control writes, that building writes none, the wheel
// filter, navigation, the choosers, margins on close, and hotkey re-binding
// when another X client already holds a combination.
#include "SettingsWriteCases.h"
#include "UiTestUtil.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "platform/hotkey/GlobalHotkey.h"
#include "ui/RecordWidget.h"
#include "ui/settings/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <memory>

using namespace settingstest;

namespace {

// Another X client's grab of modifier+key, with the lock variants the
// program itself grabs, so the combination is truly taken.
class ForeignGrab
{
public:
    // XOpenDisplay(nullptr) opens a second connection to the display named by DISPLAY, so its
    // grabs belong to a different X client than the program under test.
    ForeignGrab() : display(XOpenDisplay(nullptr)) {}
    ~ForeignGrab()
    {
        // Closing the connection makes the server drop every grab this client made; the last test
        // relies on that to free Ctrl+F8.
        if (display)
            XCloseDisplay(display);
    }
    bool grab(unsigned int modifier, KeySym sym)
    {
        if (!display)
            return false;
        const KeyCode code = XKeysymToKeycode(display, sym);
        // An X key grab matches one exact modifier state, so the combination is grabbed bare, with
        // LockMask, with Mod2Mask and with both, leaving no state in which the program could still
        // take it.
        for (unsigned int extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
            XGrabKey(display, code, modifier | extra, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
        // Waits until the server has handled the grabs, so a grab the program tries right after
        // this call already finds the keys taken.
        XSync(display, False);
        // False also when the keysym maps to no key on this server.
        return code != 0;
    }

private:
    Display *display;
};

} // namespace

// One RecordWidget is built in initTestCase and shared by every test; tests that change its
// hotkeys call restoreHotkeys first, and the last test puts them back after borrowing their
// combinations.
class SettingsDialogTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void buildingWritesNothing();
    void initialValuesFromSettings();
    void damagedFileShowsDefaults();
    void controlWritesItsKeys_data();
    void controlWritesItsKeys();
    void wheelChangesNothing();
    void sliderJumpsToClick();
    void navigationFollowsScrolling();
    void unwritableFolderRefused();
    void takenHotkeyFallsBack();
    void hotkeyRefusedAtStartIsShownAndRetried();

private:
    void restoreHotkeys();

    // Replaced before every test, so each starts with an empty settings file; the previous folder
    // is removed when its QTemporaryDir goes.
    std::shared_ptr<QTemporaryDir> settingsDir;
    RecordWidget *panel = nullptr;
};

void SettingsDialogTest::initTestCase()
{
    QVERIFY2(uitest::xdotool({QStringLiteral("getmouselocation")}), "xdotool does not reach the X server");
    settingsDir = uitest::freshSettings();
    RecordModeHolder::set(RecordModeNone);
    panel = new RecordWidget;
    // The panel's three default hotkeys must register, which fails if another X client already
    // holds them.
    QVERIFY(panel->startAndPauseHotkey()->isRegistered());
    QVERIFY(panel->stopHotkey()->isRegistered());
    QVERIFY(panel->saveReplayHotkey()->isRegistered());
}

void SettingsDialogTest::init()
{
    settingsDir = uitest::freshSettings();
}

void SettingsDialogTest::cleanupTestCase()
{
    panel->startAndPauseHotkey()->resetShortcut();
    panel->stopHotkey()->resetShortcut();
    panel->saveReplayHotkey()->resetShortcut();
    delete panel;
}

void SettingsDialogTest::restoreHotkeys()
{
    // Puts back Ctrl+F8, Ctrl+F12 and Ctrl+F10, so a test does not inherit combinations an earlier
    // test switched to.
    QVERIFY(panel->startAndPauseHotkey()->setShortcut(QKeySequence(QStringLiteral("Ctrl+F8")), true));
    QVERIFY(panel->stopHotkey()->setShortcut(QKeySequence(QStringLiteral("Ctrl+F12")), true));
    QVERIFY(panel->saveReplayHotkey()->setShortcut(QKeySequence(QStringLiteral("Ctrl+F10")), true));
}

void SettingsDialogTest::buildingWritesNothing()
{
    SettingsDialog dialog(panel);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Scrolling to the top and waiting lets any handler tied to scrolling run before the file is
    // checked for writes.
    dialog.scrollArea()->verticalScrollBar()->setValue(0);
    QTest::qWait(200);
    // Building and showing the dialog writes no key at all.
    QCOMPARE(uitest::storedSettings(), Values());
    QCOMPARE(dialog.navigationButtons().size(), 6);
    QStringList texts;
    for (QPushButton *button : dialog.navigationButtons())
        texts << button->text();
    // The six sections in their on-screen order.
    QCOMPARE(texts, QStringList({"通用设置", "视频设置", "音频设置", "鼠标设置", "水印设置", "热键设置"}));
}

void SettingsDialogTest::initialValuesFromSettings()
{
    ProjectSettings *settings = ProjectSettings::instance();
    // Non-default values set through the singleton; the dialog must show each: framerate index 4
    // as 24fps, watermark type 2 as the image radio, text position 3 as the right-bottom text
    // radio, stop key index 3 as F4, font size index 5 as 22.
    settings->setVideoFramerateIndex(4);
    settings->setIsMouseEffect(true);
    settings->setWatermarkType(2);
    settings->setWatermarkTextPosType(3);
    settings->setRightBottomImageY(17);
    settings->setMouseHotspotSize(12);
    settings->setStopKeyIndex(3);
    settings->setTextFontSizeIndex(5);
    // Snapshot taken after the setters and compared at the end, so merely reading values into
    // controls must write nothing back.
    const Values before = uitest::storedSettings();
    SettingsDialog dialog(panel);
    QCOMPARE(child<QComboBox>(&dialog, "videoFramerateComboBox")->currentText(), QStringLiteral("24fps"));
    QVERIFY(child<QCheckBox>(&dialog, "mouseEffectCheckBox")->isChecked());
    QVERIFY(child<QRadioButton>(&dialog, "watermarkImageRadio")->isChecked());
    QVERIFY(child<QRadioButton>(&dialog, "rightBottomTextRadio")->isChecked());
    QCOMPARE(child<QLineEdit>(&dialog, "rightBottomImageYEdit")->text(), QStringLiteral("17"));
    QCOMPARE(child<QSlider>(&dialog, "mouseHotspotSizeSlider")->value(), 12);
    QCOMPARE(child<QLabel>(&dialog, "mouseHotspotSizeLabel")->text(), QStringLiteral("12"));
    QCOMPARE(child<QComboBox>(&dialog, "stopKeyComboBox")->currentText(), QStringLiteral("F4"));
    QCOMPARE(child<QComboBox>(&dialog, "watermarkFontComboBox")->currentText(), QStringLiteral("22"));
    QCOMPARE(child<QComboBox>(&dialog, "watermarkFontComboBox")->count(), 19);
    QCOMPARE(child<QLineEdit>(&dialog, "watermarkTextEdit")->text(), QStringLiteral("Orvanta"));
    QCOMPARE(uitest::storedSettings(), before);
}

// Values a hand edit or a damaged disk left behind show as the defaults.
void SettingsDialogTest::damagedFileShowsDefaults()
{
    const QString dir = ProjectSettings::instance()->getAppDataPath();
    QFile file(dir + QStringLiteral("/config.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Each value is out of range or not a number (framerate index 99, quality -5, font size abc,
    // watermark type 7, stop key index 40); every control must fall back to its default.
    file.write("[General]\nvideoFramerate=0\nvideoFramerateIndex=99\nvideoQuality=-5\ntextFontSize=abc\n"
               "mouseFollowResolution=99999*0\naudioSampleRate=1\nwatermarkType=7\nstopKeyIndex=40\n");
    file.close();
    ProjectSettings::setConfigDir(dir);
    SettingsDialog dialog(panel);
    QCOMPARE(child<QComboBox>(&dialog, "videoFramerateComboBox")->currentText(), QStringLiteral("10fps"));
    QCOMPARE(child<QComboBox>(&dialog, "videoQualityComboBox")->currentText(), QStringLiteral("原画"));
    QCOMPARE(child<QComboBox>(&dialog, "watermarkFontComboBox")->currentText(), QStringLiteral("32"));
    QCOMPARE(child<QComboBox>(&dialog, "audioSampleRateComboBox")->currentText(), QStringLiteral("44100Hz"));
    QCOMPARE(child<QComboBox>(&dialog, "stopKeyComboBox")->currentText(), QStringLiteral("F12"));
    QVERIFY(child<QRadioButton>(&dialog, "watermarkNoneRadio")->isChecked());
}

void SettingsDialogTest::controlWritesItsKeys_data()
{
    QTest::addColumn<int>("index");
    const QVector<WriteCase> cases = writeCases();
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << i;
}

void SettingsDialogTest::controlWritesItsKeys()
{
    QFETCH(int, index);
    // Starts from the default combinations, so a case that changes a hotkey row sees the same
    // state whatever ran before.
    restoreHotkeys();
    const WriteCase c = writeCases().at(index);
    SettingsDialog dialog(panel);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    c.action(&dialog);
    QTest::qWait(50);
    const Values stored = uitest::storedSettings();
    // Stored keys must equal the expected set exactly, so a control that also writes an unrelated
    // key fails; values compare as strings, so 1 and "1" match.
    QCOMPARE(QStringList(stored.keys()), QStringList(c.expected.keys()));
    for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
        QCOMPARE(stored.value(it.key()).toString(), it.value().toString());
}

void SettingsDialogTest::wheelChangesNothing()
{
    restoreHotkeys();
    SettingsDialog dialog(panel);
    dialog.move(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QList<QWidget *> targets;
    for (QComboBox *box : dialog.findChildren<QComboBox *>())
        targets << box;
    targets << child<QSlider>(&dialog, "mouseHotspotSizeSlider");
    // Every combo box plus the slider; the fixed count makes an added or lost combo box fail here.
    QCOMPARE(targets.size(), 16);
    QScrollBar *bar = dialog.scrollArea()->verticalScrollBar();
    bool pageScrolled = false;
    for (QWidget *target : targets) {
        // Scrolls the control into view with 120 px of margin above and below so the pointer lands
        // on it.
        dialog.scrollArea()->ensureWidgetVisible(target, 0, 120);
        QTest::qWait(50);
        auto *box = qobject_cast<QComboBox *>(target);
        const int before = box ? box->currentIndex() : static_cast<QSlider *>(target)->value();
        const int scrollBefore = bar->value();
        const QPoint centre = target->mapToGlobal(QPoint(target->width() / 2, target->height() / 2));
        QVERIFY(uitest::movePointer(centre));
        // X button 4 scrolls up and 5 down: up once the page is past half its range, down before,
        // so there is room to move either way.
        const int button = scrollBefore > bar->maximum() / 2 ? 4 : 5;
        QVERIFY(uitest::xdotool({QStringLiteral("click"), QString::number(button)}));
        QTest::qWait(150);
        const int after = box ? box->currentIndex() : static_cast<QSlider *>(target)->value();
        // A wheel turn over a control must leave its value alone.
        QVERIFY2(before == after, qPrintable(target->objectName()));
        // At least one turn must move the page, showing the wheel goes to the scroll area instead.
        pageScrolled = pageScrolled || bar->value() != scrollBefore;
    }
    QVERIFY(pageScrolled);
    QCOMPARE(uitest::storedSettings(), Values());
}

void SettingsDialogTest::sliderJumpsToClick()
{
    SettingsDialog dialog(panel);
    dialog.move(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *slider = child<QSlider>(&dialog, "mouseHotspotSizeSlider");
    dialog.scrollArea()->ensureWidgetVisible(slider, 0, 120);
    QTest::qWait(100);
    // 56 is the slider's value with a fresh settings file.
    QCOMPARE(slider->value(), 56);
    const int x = slider->width() / 8;
    // A click jumps straight to the value under the pointer rather than paging: on a 0..99 slider
    // 200 px wide, x is 25 and the value about 12.
    const int expected = QStyle::sliderValueFromPosition(0, 99, x, slider->width());
    QVERIFY(uitest::click(slider->mapToGlobal(QPoint(x, slider->height() / 2))));
    QTRY_COMPARE(slider->value(), expected);
    // The clicked value is stored and the label beside the slider follows it.
    QCOMPARE(uitest::storedSettings().value("mouseHotspotSize").toInt(), expected);
    QCOMPARE(child<QLabel>(&dialog, "mouseHotspotSizeLabel")->text(), QString::number(expected));
}

void SettingsDialogTest::navigationFollowsScrolling()
{
    SettingsDialog dialog(panel);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QVector<QPushButton *> buttons = dialog.navigationButtons();
    const QVector<QWidget *> sections = dialog.sections();
    QScrollBar *bar = dialog.scrollArea()->verticalScrollBar();
    // -1 when no button is checked and -2 when several are, so a match with i proves exactly one
    // checked button.
    auto checkedIndex = [&buttons]() {
        int found = -1;
        for (int i = 0; i < buttons.size(); ++i) {
            if (buttons[i]->isChecked()) {
                if (found != -1)
                    return -2; // more than one
                found = i;
            }
        }
        return found;
    };
    // A mixed order so the jumps go both down and up the page.
    for (int i : {5, 2, 4, 0, 3, 1}) {
        QVERIFY(uitest::click(buttons[i]->mapToGlobal(QPoint(buttons[i]->width() / 2, buttons[i]->height() / 2))));
        QTRY_COMPARE(checkedIndex(), i);
        // A button scrolls its section's top exactly to the top of the view.
        QCOMPARE(bar->value(), sections[i]->pos().y());
    }
    // 5 px above section 3 still counts as section 3 and 20 px above as section 2, so the switch
    // happens in between.
    bar->setValue(sections[3]->pos().y() - 5);
    QCOMPARE(checkedIndex(), 3);
    bar->setValue(sections[3]->pos().y() - 20);
    QCOMPARE(checkedIndex(), 2);
    bar->setValue(0);
    QCOMPARE(checkedIndex(), 0);
    // Navigation and scrolling write nothing.
    QCOMPARE(uitest::storedSettings(), Values());
}

void SettingsDialogTest::unwritableFolderRefused()
{
    SettingsDialog dialog(panel);
    auto *edit = child<QLineEdit>(&dialog, "saveDirEdit");
    const QString shown = edit->text();
    QString message;
    // Registered before chooseDir because the message box blocks in its own event loop; the
    // labels' texts are collected joined by '|' and the box closed.
    uitest::answerNextModal([&message](QWidget *box) {
        for (QLabel *label : box->findChildren<QLabel *>())
            message += label->text() + QLatin1Char('|');
        box->close();
    });
    // Not even root may create a file here.
    dialog.chooseDir(QStringLiteral("/proc"));
    QVERIFY2(message.contains(QStringLiteral("文件夹没有权限!")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("提示")));
    // Refused: the field keeps its text and no saveDir key is written.
    QCOMPARE(edit->text(), shown);
    QVERIFY(!uitest::storedSettings().contains("saveDir"));
}

void SettingsDialogTest::takenHotkeyFallsBack()
{
    restoreHotkeys();
    ForeignGrab other;
    // The other client holds Alt+F8 and Alt+F12 (Mod1Mask), the combinations index 1 of the
    // control boxes asks for.
    QVERIFY(other.grab(Mod1Mask, XK_F8));
    QVERIFY(other.grab(Mod1Mask, XK_F12));
    GlobalHotkey *start = panel->startAndPauseHotkey();
    GlobalHotkey *stop = panel->stopHotkey();

    SettingsDialog dialog(panel);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *startLabel = child<QLabel>(&dialog, "startAndPauseConflictLabel");
    auto *stopLabel = child<QLabel>(&dialog, "stopConflictLabel");
    QCOMPARE(startLabel->text(), QStringLiteral("快捷键冲突!"));
    QCOMPARE(stopLabel->text(), QStringLiteral("快捷键冲突"));
    // Both labels have their text from the start but stay hidden until a refusal.
    QVERIFY(!startLabel->isVisibleTo(&dialog));
    QVERIFY(!stopLabel->isVisibleTo(&dialog));

    // Start/pause row: Alt+F8 is taken. The row shows Ctrl+F8 again, the
    // combination in force, and says why for a while.
    setIndex(&dialog, "startAndPauseControlComboBox", 1);
    QVERIFY(startLabel->isVisibleTo(&dialog));
    // The row snaps back to Ctrl+F8, the combination still registered.
    QCOMPARE(child<QComboBox>(&dialog, "startAndPauseControlComboBox")->currentText(), QStringLiteral("Ctrl"));
    QCOMPARE(child<QComboBox>(&dialog, "startAndPauseKeyComboBox")->currentText(), QStringLiteral("F8"));
    QCOMPARE(start->shortcut(), QKeySequence(QStringLiteral("Ctrl+F8")));
    QVERIFY(start->isRegistered());
    // Only the last-chosen index is stored; the row's own control keys are not.
    QCOMPARE(uitest::storedSettings(), Values({{"lastStartAndPauseControlIndex", 1}}));
    QSignalSpy startSpy(start, &GlobalHotkey::activated);
    QVERIFY(uitest::key(QStringLiteral("ctrl+F8")));
    // Ctrl+F8 still fires, so the old grab was kept through the refused change.
    QTRY_VERIFY_WITH_TIMEOUT(startSpy.count() >= 1, 5000);
    {
        // Built and destroyed in its own scope, so only one extra dialog exists at a time.
        SettingsDialog reopened(panel);
        QCOMPARE(child<QComboBox>(&reopened, "startAndPauseControlComboBox")->currentText(), QStringLiteral("Ctrl"));
    }

    // Stop row: Alt+F12 is taken; like the start row it stores nothing, so
    // the dialog reopens showing the combination in force.
    setIndex(&dialog, "stopControlComboBox", 1);
    QVERIFY(stopLabel->isVisibleTo(&dialog));
    QCOMPARE(child<QComboBox>(&dialog, "stopControlComboBox")->currentText(), QStringLiteral("Ctrl"));
    QCOMPARE(stop->shortcut(), QKeySequence(QStringLiteral("Ctrl+F12")));
    QVERIFY(stop->isRegistered());
    const Values afterStop = uitest::storedSettings();
    // Still only the start row's index: the refused stop row wrote nothing.
    QCOMPARE(afterStop, Values({{"lastStartAndPauseControlIndex", 1}}));
    {
        SettingsDialog reopened(panel);
        QCOMPARE(child<QComboBox>(&reopened, "stopControlComboBox")->currentText(), QStringLiteral("Ctrl"));
        QCOMPARE(child<QComboBox>(&reopened, "stopKeyComboBox")->currentText(), QStringLiteral("F12"));
    }
    QSignalSpy stopSpy(stop, &GlobalHotkey::activated);
    QVERIFY(uitest::key(QStringLiteral("ctrl+F12")));
    QTRY_VERIFY_WITH_TIMEOUT(stopSpy.count() >= 1, 5000);

    // The notice goes once the combination in force has been shown a while.
    QTRY_VERIFY_WITH_TIMEOUT(!stopLabel->isVisibleTo(&dialog), SettingsDialog::kRefusalNoticeMs + 2000);

    // The save replay row the same way: Alt+F10 is taken, Ctrl+F11 is free.
    QVERIFY(other.grab(Mod1Mask, XK_F10));
    GlobalHotkey *save = panel->saveReplayHotkey();
    auto *saveLabel = child<QLabel>(&dialog, "saveReplayConflictLabel");
    setIndex(&dialog, "saveReplayControlComboBox", 1);
    QVERIFY(saveLabel->isVisibleTo(&dialog));
    QCOMPARE(child<QComboBox>(&dialog, "saveReplayControlComboBox")->currentText(), QStringLiteral("Ctrl"));
    QCOMPARE(save->shortcut(), QKeySequence(QStringLiteral("Ctrl+F10")));
    QVERIFY(save->isRegistered());
    QVERIFY(!uitest::storedSettings().contains("saveReplayControl"));
    setIndex(&dialog, "saveReplayKeyComboBox", 10);
    // Index 10 is F11 in the key box; Ctrl+F11 is free, so the label hides and the new key is
    // stored.
    QVERIFY(!saveLabel->isVisibleTo(&dialog));
    QCOMPARE(save->shortcut(), QKeySequence(QStringLiteral("Ctrl+F11")));
    QCOMPARE(uitest::storedSettings().value("saveReplayKey").toString(), QStringLiteral("F11"));
    QSignalSpy saveSpy(save, &GlobalHotkey::activated);
    QVERIFY(uitest::key(QStringLiteral("ctrl+F11")));
    QTRY_VERIFY_WITH_TIMEOUT(saveSpy.count() >= 1, 5000);

    // A free combination: Ctrl+F9 is taken over.
    setIndex(&dialog, "startAndPauseKeyComboBox", 8);
    // Index 8 is F9 and control index 0 is Ctrl; Ctrl+F9 is free, so the start row moves there and
    // writes its control, key and their indexes.
    QVERIFY(!startLabel->isVisibleTo(&dialog));
    QCOMPARE(start->shortcut(), QKeySequence(QStringLiteral("Ctrl+F9")));
    const Values afterFree = uitest::storedSettings();
    QCOMPARE(afterFree.value("startAndPauseControl").toString(), QStringLiteral("Ctrl"));
    QCOMPARE(afterFree.value("startAndPauseKey").toString(), QStringLiteral("F9"));
    QCOMPARE(afterFree.value("startAndPauseControlIndex").toInt(), 0);
    QCOMPARE(afterFree.value("startAndPauseKeyIndex").toInt(), 8);
    QCOMPARE(afterFree.value("lastStartAndPauseKeyIndex").toInt(), 8);
    QSignalSpy freeSpy(start, &GlobalHotkey::activated);
    QVERIFY(uitest::key(QStringLiteral("ctrl+F9")));
    QTRY_VERIFY_WITH_TIMEOUT(freeSpy.count() >= 1, 5000);
    // The old combination is released.
    QVERIFY(uitest::key(QStringLiteral("ctrl+F8")));
    QTest::qWait(300);
    // The count stays at 1: Ctrl+F8 no longer fires the start hotkey within 300 ms, so the old
    // grab was released.
    QCOMPARE(freeSpy.count(), 1);
}

// A panel built while another client holds Ctrl+F8 has no start hotkey: the
// dialog says so from the start, and choosing Ctrl+F8 again, once it is
// free, registers it.
void SettingsDialogTest::hotkeyRefusedAtStartIsShownAndRetried()
{
    // The shared panel lets go of its combinations for this one.
    panel->startAndPauseHotkey()->resetShortcut();
    panel->stopHotkey()->resetShortcut();
    panel->saveReplayHotkey()->resetShortcut();
    // Held in a unique_ptr so reset() can close the connection midway and free Ctrl+F8.
    auto other = std::make_unique<ForeignGrab>();
    QVERIFY(other->grab(ControlMask, XK_F8));
    // Built while Ctrl+F8 is taken, so only its start hotkey fails; stop registers and the refusal
    // is kept as text.
    RecordWidget fresh;
    GlobalHotkey *start = fresh.startAndPauseHotkey();
    QVERIFY(!start->isRegistered());
    QVERIFY(fresh.stopHotkey()->isRegistered());
    QCOMPARE(fresh.refusedHotkeys(), QStringList({QStringLiteral("Ctrl+F8")}));

    SettingsDialog dialog(&fresh);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *startLabel = child<QLabel>(&dialog, "startAndPauseConflictLabel");
    auto *stopLabel = child<QLabel>(&dialog, "stopConflictLabel");
    // The start label is visible as soon as the dialog is shown, before any choice.
    QVERIFY(startLabel->isVisibleTo(&dialog));
    QVERIFY(!stopLabel->isVisibleTo(&dialog));
    auto *keyBox = child<QComboBox>(&dialog, "startAndPauseKeyComboBox");
    QCOMPARE(keyBox->currentText(), QStringLiteral("F8"));

    // Still taken: choosing it again keeps the label.
    emit keyBox->activated(keyBox->currentIndex());
    QVERIFY(!start->isRegistered());
    QVERIFY(startLabel->isVisibleTo(&dialog));

    // Closing the other connection releases its grabs, so the same choice now succeeds.
    other.reset();
    emit keyBox->activated(keyBox->currentIndex());
    QVERIFY(start->isRegistered());
    QVERIFY(!startLabel->isVisibleTo(&dialog));
    QCOMPARE(uitest::storedSettings().value("startAndPauseKey").toString(), QStringLiteral("F8"));
    QSignalSpy pressed(start, &GlobalHotkey::activated);
    QVERIFY(uitest::key(QStringLiteral("ctrl+F8")));
    QTRY_VERIFY_WITH_TIMEOUT(pressed.count() >= 1, 5000);

    // The fresh panel lets go of its combinations before the shared panel takes back Ctrl+F8,
    // Ctrl+F12 and Ctrl+F10.
    start->resetShortcut();
    fresh.stopHotkey()->resetShortcut();
    fresh.saveReplayHotkey()->resetShortcut();
    restoreHotkeys();
}

QTEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
