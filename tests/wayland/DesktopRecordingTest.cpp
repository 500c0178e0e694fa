// The real program in a headless GNOME or KDE Plasma Wayland session
// (tests/with-gnome-env.sh, tests/with-kde-env.sh), driven with input that
// goes through the compositor like a person's: mutter's RemoteDesktop API on
// GNOME, KWin's fake-input protocol on KDE. The session put a restore token
// into the portal's permission store and the program's config, so no share
// dialog is shown. Each case belongs to one desktop and is named on the
// command line; run in the other desktop's session it fails at once.
#include "WaylandTestTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace wltest;

namespace {

// The full-screen button, relative to the main window's top-left corner, at 96 dpi.
const QPoint kFullscreenButton(219, 141);
// An empty stretch of its title bar: a click there only gives the focus.
const QPoint kTitleBar(420, 30);

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kOrange = qRgb(255, 136, 0);

// evdev codes for KWin's fake input: Ctrl+F8 starts, Ctrl+F12 stops.
const QString kCtrlF8 = QStringLiteral("29+66");
const QString kCtrlF12 = QStringLiteral("29+88");

} // namespace

class DesktopRecordingTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void gnomeFullScreenStoppedFromControl();
    void kdeHotkeysThroughKWin();
    void kdeKeysHeldElsewhereGiveTheControl();

private:
    void startProgram();
    void stopProgram();
    QString mainWindowId();
    bool mainWindowShown();
    QString controlWindowId();
    bool minimiseMainWindow();
    QString log() const;
    bool waitForLog(const QString &text, int countBefore, int ms);
    QString record(const std::function<bool(bool start)> &press, int seconds);
    bool mutterInput(const QStringList &steps);
    bool kwinInput(const QStringList &steps);

    QTemporaryDir home;
    QString saveDir;
    QProcess *program = nullptr;
};

void DesktopRecordingTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("VANTOREC_WL_DESKTOP"),
        "run through tests/with-gnome-env.sh or tests/with-kde-env.sh");
    QVERIFY(home.isValid());
    saveDir = home.filePath(QStringLiteral("Desktop/Orvanta"));
    QVERIFY(QDir().mkpath(saveDir));
    // The session's token is in the config the program is about to read.
    QVERIFY(QFile::exists(qEnvironmentVariable("VANTOREC_WAYLAND_CONFIG")));
}

void DesktopRecordingTest::cleanup()
{
    stopProgram();
}

// The program with a fresh HOME; its config and log under the session's
// XDG_DATA_HOME, where the session left the restore token.
void DesktopRecordingTest::startProgram()
{
    program = launchProgram(this, home.path());
    QVERIFY(program->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowShown(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("session: wayland qt platform: \"xcb\"")), 10000);
    QVERIFY(log().contains(QStringLiteral("use wayland portal capture")));
}

void DesktopRecordingTest::stopProgram()
{
    endProgram(program);
}

// The main window (1000 px wide), on screen or minimised.
QString DesktopRecordingTest::mainWindowId()
{
    for (const QString &id : xdotoolIds(
             { QStringLiteral("search"), QStringLiteral("--pid"), QString::number(program->processId()) })) {
        if (windowGeometry(id).width() == 1000)
            return id;
    }
    return QString();
}

bool DesktopRecordingTest::mainWindowShown()
{
    const QString id = mainWindowId();
    return !id.isEmpty() && !iconic(id)
        && xdotoolIds({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                          QString::number(program->processId()) })
               .contains(id);
}

QString DesktopRecordingTest::controlWindowId()
{
    return xdotoolIds({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^录制控制$") })
        .value(0);
}

// Minimises the main window as its title bar's button would (the window
// manager's iconify request) and waits until it is off the screen.
bool DesktopRecordingTest::minimiseMainWindow()
{
    const QString id = mainWindowId();
    if (id.isEmpty())
        return false;
    if (!iconic(id) && !xdotool({ QStringLiteral("windowminimize"), id }))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (mainWindowShown() && clock.elapsed() < 5000)
        QTest::qWait(100);
    return !mainWindowShown();
}

QString DesktopRecordingTest::log() const
{
    QFile file(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Vantorec/log/vanlog.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool DesktopRecordingTest::waitForLog(const QString &text, int countBefore, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (log().count(text) <= countBefore && clock.elapsed() < ms)
        QTest::qWait(100);
    return log().count(text) > countBefore;
}

// press(true) starts (the recording begins after the countdown), press(false)
// stops; returns the new file once it is saved, empty on failure.
QString DesktopRecordingTest::record(const std::function<bool(bool start)> &press, int seconds)
{
    const QStringList before = QDir(saveDir).entryList({ QStringLiteral("*.mp4") }, QDir::Files);
    const int started = log().count(QStringLiteral("onStarted"));
    const int saved = log().count(QStringLiteral("recording saved,file:"));
    if (!press(true))
        return QString();
    if (!waitForLog(QStringLiteral("onStarted"), started, 30000)) {
        qWarning("recording did not start; the program's log ends:\n%s", qPrintable(log().right(2500)));
        return QString();
    }
    QTest::qWait(seconds * 1000);
    if (!press(false))
        return QString();
    if (!waitForLog(QStringLiteral("recording saved,file:"), saved, 30000)) {
        qWarning("recording did not stop; the program's log ends:\n%s", qPrintable(log().right(2500)));
        return QString();
    }
    QStringList after = QDir(saveDir).entryList({ QStringLiteral("*.mp4") }, QDir::Files);
    for (const QString &name : before)
        after.removeAll(name);
    if (after.size() != 1) {
        qWarning("expected one new recording, found %d", int(after.size()));
        return QString();
    }
    return saveDir + QLatin1Char('/') + after.first();
}

bool DesktopRecordingTest::mutterInput(const QStringList &steps)
{
    int code = -1;
    run(qEnvironmentVariable("VANTOREC_WL_MUTTER_INPUT"), steps, &code);
    return code == 0;
}

bool DesktopRecordingTest::kwinInput(const QStringList &steps)
{
    int code = -1;
    run(qEnvironmentVariable("VANTOREC_WL_KWIN_FAKE_INPUT"), steps, &code);
    return code == 0;
}

// GNOME offers no GlobalShortcuts portal and, without an extension, no tray;
// the X11 key grabs fire only while a window of the program has the focus.
// The small control on top is then the way to stop: with the main window
// minimised it stops the recording, and the file shows the monitor (the
// Wayland client's quadrants) read through the portal with the saved token.
void DesktopRecordingTest::gnomeFullScreenStoppedFromControl()
{
    QCOMPARE(qEnvironmentVariable("VANTOREC_WL_DESKTOP"), QStringLiteral("gnome"));
    startProgram();
    QVERIFY(log().contains(QStringLiteral("no global shortcuts portal: X11 key grabs")));
    // The click chooses full screen and gives the main window the focus.
    // On a loaded machine mutter may still be placing the window when the
    // first click comes: the click is repeated until the mode is chosen.
    auto chooseFullScreen = [this]() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QRect window = windowGeometry(mainWindowId());
            const QPoint fullscreen = window.topLeft() + kFullscreenButton;
            if (!mutterInput({ QStringLiteral("move"), QString::number(fullscreen.x()),
                    QString::number(fullscreen.y()), QStringLiteral("click") }))
                return false;
            if (waitForLog(QStringLiteral("record mode: 0"), 0, 5000))
                return true;
        }
        return false;
    };
    QVERIFY(chooseFullScreen());
    QTest::qWait(500);

    const QString file = record(
        [this](bool start) {
            // The main window has the focus: its key grab sees this. A key
            // that came before the focus did is pressed again after a click
            // on the window's title bar.
            if (start) {
                for (int attempt = 0; attempt < 3; ++attempt) {
                    const QPoint title = windowGeometry(mainWindowId()).topLeft() + kTitleBar;
                    if (attempt > 0
                        && !mutterInput({ QStringLiteral("move"), QString::number(title.x()),
                            QString::number(title.y()), QStringLiteral("click") }))
                        return false;
                    if (!mutterInput({ QStringLiteral("key"), QStringLiteral("Control_L+F8") }))
                        return false;
                    if (waitForLog(QStringLiteral("shotcut start"), 0, 5000))
                        return true;
                }
                return false;
            }
            if (!minimiseMainWindow()) {
                qWarning("the main window did not minimise");
                return false;
            }
            const QRect control = windowGeometry(controlWindowId());
            if (control.isEmpty()) {
                qWarning("no recording control on screen");
                return false;
            }
            // The stop button: 22 px wide, 10 px in from the right edge.
            const QPoint stop(control.right() - 20, control.center().y());
            return mutterInput({ QStringLiteral("move"), QString::number(stop.x()), QString::number(stop.y()),
                QStringLiteral("click") });
        },
        3);
    QVERIFY(!file.isEmpty());
    QVERIFY(!mainWindowShown());
    QVERIFY(log().contains(QStringLiteral("recording control shown")));
    QTRY_VERIFY_WITH_TIMEOUT(controlWindowId().isEmpty(), 5000);
    // The session's token chose the monitor: no dialog was needed.
    QVERIFY(log().contains(QStringLiteral("screen cast restore token used")));
    QVERIFY(log().contains(QStringLiteral("playable= true")));

    const QImage frame = frameAt(file, 1.5, home.filePath(QStringLiteral("frame.png")));
    QVERIFY(!frame.isNull());
    QCOMPARE(frame.size(), QSize(1920, 1080));
    // Near the outer corners, clear of the program's windows in the middle
    // and of the control at the top.
    const QList<QPair<QPoint, QRgb>> want { { QPoint(200, 150), kRed }, { QPoint(1720, 150), kGreen },
        { QPoint(200, 930), kBlue }, { QPoint(1720, 930), kOrange } };
    for (const auto &w : want) {
        const QRgb got = frame.pixel(w.first);
        QVERIFY2(near(got, w.second),
            qPrintable(QStringLiteral("pixel at %1,%2 is %3, want %4")
                           .arg(w.first.x())
                           .arg(w.first.y())
                           .arg(describe(got), describe(w.second))));
    }
}

// Plasma 5.27 offers the GlobalShortcuts portal: the program binds its keys
// there, and Ctrl+F8 / Ctrl+F12 pressed as real keys through KWin start and
// stop a recording while the main window is minimised.
// The picture is not checked here: kwin 5.27 sends no frames for a cast of a
// monitor on its virtual backend (it records an output only when its DRM
// backend, which needs a GPU, reports a change), so the program records black
// until a first frame that never comes, and there is no picture of the screen
// to compare. What is checked is the keys' effect: bound, pressed, a
// recording started and stopped, and a playable file.
void DesktopRecordingTest::kdeHotkeysThroughKWin()
{
    QCOMPARE(qEnvironmentVariable("VANTOREC_WL_DESKTOP"), QStringLiteral("kde"));
    startProgram();
    QTRY_VERIFY_WITH_TIMEOUT(
        log().contains(QStringLiteral("global shortcuts through the portal: \"CTRL+F8\" \"CTRL+F12\" \"CTRL+F10\"")),
        20000);
    // Counted as bound only because the desktop's reply listed both ids, with
    // the keys kglobalaccel gave them.
    QVERIFY(log().contains(QStringLiteral("global shortcut \"start-pause\" bound to \"Ctrl+F8\"")));
    QVERIFY(log().contains(QStringLiteral("global shortcut \"stop\" bound to \"Ctrl+F12\"")));
    // KWin's own shortcuts hold Ctrl+F10 here: the save key alone stays an
    // X11 grab and is reported, and start and stop still come from the desktop.
    QVERIFY(log().contains(QStringLiteral("the desktop gives no key to: \"save-replay\"")));
    QVERIFY(log().contains(QStringLiteral("hotkeys not registered: \"Ctrl+F10\"")));
    const QRect window = windowGeometry(mainWindowId());
    const QPoint fullscreen = window.topLeft() + kFullscreenButton;
    QVERIFY(kwinInput({ QStringLiteral("move"), QString::number(fullscreen.x()),
        QString::number(fullscreen.y()), QStringLiteral("click") }));
    QTest::qWait(500);

    const QString file = record(
        [this](bool start) {
            // Minimised by hand: the keys must not need the program's focus.
            if (!minimiseMainWindow()) {
                qWarning("the main window did not minimise");
                return false;
            }
            return kwinInput({ QStringLiteral("key"), start ? kCtrlF8 : kCtrlF12 });
        },
        3);
    QVERIFY(!file.isEmpty());
    QVERIFY(log().contains(QStringLiteral("global shortcut activated: \"start-pause\"")));
    QVERIFY(log().contains(QStringLiteral("global shortcut activated: \"stop\"")));
    QVERIFY(!log().contains(QStringLiteral("recording control shown")));
    QVERIFY(log().contains(QStringLiteral("screen cast restore token used")));
    QVERIFY(log().contains(QStringLiteral("playable= true")));
    // A file of the monitor's size that decodes (its frames are black, see above).
    const QImage frame = frameAt(file, 1.0, home.filePath(QStringLiteral("frame.png")));
    QCOMPARE(frame.size(), QSize(1920, 1080));
}

// Another program's component already holds Ctrl+F12 in KDE's shortcut
// service. The portal still lists our stop shortcut as bound, but
// kglobalaccel gives it no key: the program says so, keeps its X11 grabs
// (Ctrl+F8 works while its window has the focus) and shows the control on
// top, from which the recording is stopped.
void DesktopRecordingTest::kdeKeysHeldElsewhereGiveTheControl()
{
    QCOMPARE(qEnvironmentVariable("VANTOREC_WL_DESKTOP"), QStringLiteral("kde"));
    const QString bus = QStringLiteral("org.kde.kglobalaccel");
    // Qt key code: Ctrl (0x04000000) with F12 (0x0100003b).
    const QList<QPair<QString, QString>> held { { QStringLiteral("stop"), QStringLiteral("83886139") } };
    for (const auto &h : held) {
        const QString id = QStringLiteral("['holder', '%1', 'Holder', '%1']").arg(h.first);
        int code = -1;
        run(QStringLiteral("gdbus"), { QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
            bus, QStringLiteral("--object-path"), QStringLiteral("/kglobalaccel"), QStringLiteral("--method"),
            QStringLiteral("org.kde.KGlobalAccel.doRegister"), id }, &code);
        QCOMPARE(code, 0);
        // SetPresent | NoAutoloading: the keys are in force for the holder.
        const QString keys = run(QStringLiteral("gdbus"), { QStringLiteral("call"), QStringLiteral("--session"),
            QStringLiteral("--dest"), bus, QStringLiteral("--object-path"), QStringLiteral("/kglobalaccel"),
            QStringLiteral("--method"), QStringLiteral("org.kde.KGlobalAccel.setShortcut"), id,
            QStringLiteral("[%1]").arg(h.second), QStringLiteral("6") }, &code);
        QCOMPARE(code, 0);
        QVERIFY2(keys.contains(h.second), qPrintable(keys));
    }
    startProgram();
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("global shortcuts portal not used")), 20000);
    QVERIFY(log().contains(QStringLiteral("without a key in force: stop")));
    QVERIFY(!log().contains(QStringLiteral("global shortcuts through the portal:")));

    const QRect window = windowGeometry(mainWindowId());
    const QPoint fullscreen = window.topLeft() + kFullscreenButton;
    QVERIFY(kwinInput({ QStringLiteral("move"), QString::number(fullscreen.x()),
        QString::number(fullscreen.y()), QStringLiteral("click") }));
    QTest::qWait(500);
    const QString file = record(
        [this](bool start) {
            // The click gave the main window the focus: its key grab sees this.
            if (start)
                return kwinInput({ QStringLiteral("key"), kCtrlF8 });
            if (!minimiseMainWindow()) {
                qWarning("the main window did not minimise");
                return false;
            }
            const QRect control = windowGeometry(controlWindowId());
            if (control.isEmpty()) {
                qWarning("no recording control on screen");
                return false;
            }
            const QPoint stop(control.right() - 20, control.center().y());
            return kwinInput({ QStringLiteral("move"), QString::number(stop.x()), QString::number(stop.y()),
                QStringLiteral("click") });
        },
        3);
    QVERIFY(!file.isEmpty());
    QVERIFY(log().contains(QStringLiteral("recording control shown")));
    QVERIFY(log().contains(QStringLiteral("playable= true")));
}

QTEST_GUILESS_MAIN(DesktopRecordingTest)
#include "DesktopRecordingTest.moc"
