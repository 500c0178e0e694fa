// The real program in a headless Wayland session (tests/with-wayland-env.sh):
// started without a platform override, it must run on sway's Xwayland, read
// the screen through the ScreenCast portal and record the Wayland client's
// known picture (four quadrants) at the right place, driven through its own
// buttons and hotkeys with xdotool. The portal's screen chooser stands in for
// the desktop's dialog and counts how often it is asked.
#include "WaylandTestTools.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace wltest;

namespace {

// Where the test session put its output (tests/with-wayland-env.sh).
int outputX()
{
    return qEnvironmentVariableIntValue("VANTOREC_WL_OUTPUT_X");
}

// Where the main window's buttons are, relative to its top-left corner, at 96 dpi.
const QPoint kFullscreenButton(219, 141);
const QPoint kRegionButton(359, 141);
const QPoint kGameButton(499, 141);
const QPoint kBackButton(65, 89);
// Where sway's cursor rests: on red, inside the region recorded below.
const QPoint kCursorAt(860, 200);

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kOrange = qRgb(255, 136, 0);

// Dark pixels (the cursor's outline) in the 24 x 24 square right below and
// right of the cursor's tip.
int cursorPixels(const QImage &frame, const QPoint &tip)
{
    int dark = 0;
    for (int y = tip.y(); y < tip.y() + 24; ++y) {
        for (int x = tip.x(); x < tip.x() + 24; ++x) {
            const QRgb c = frame.pixel(x, y);
            if (qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100)
                ++dark;
        }
    }
    return dark;
}

} // namespace

class PortalRecordingTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void refusedDialogEndsTheStart();
    void fullScreenThenGameAskOnce();
    void regionAfterRestartUsesToken();
    void globalShortcuts();
    void onTopControlStops();

private:
    void startProgram();
    void stopProgram();
    QRect mainWindow();
    QRect settledMainWindow();
    int visibleWindows();
    void click(const QPoint &offset);
    QString log() const;
    int chooserAsked() const;
    QStringList recordings() const;
    QString recordWithHotkeys(int seconds);
    QString record(const std::function<bool(bool start)> &press, int seconds);
    bool focusAway(int workspace);
    QString callBackend(const QString &method, const QString &argument);
    QImage frameAt(const QString &file, double seconds);
    void expectPixels(const QImage &frame, const QList<QPair<QPoint, QRgb>> &want);

    QTemporaryDir home;
    QString dataDir;
    QString saveDir;
    QProcess *program = nullptr;
    QProcess *pointer = nullptr;
};

void PortalRecordingTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("VANTOREC_WAYLAND_DIR"), "run through tests/with-wayland-env.sh");
    QVERIFY(home.isValid());
    dataDir = home.filePath(QStringLiteral("data"));
    saveDir = home.filePath(QStringLiteral("Desktop/Orvanta"));
    QVERIFY(QDir().mkpath(saveDir));
    QCOMPARE(chooserAsked(), 0);
    // A pointer for the seat, so that sway draws its cursor, resting on red.
    pointer = new QProcess(this);
    pointer->start(qEnvironmentVariable("VANTOREC_WL_VIRTUAL_POINTER"),
        { QString::number(kCursorAt.x()), QString::number(kCursorAt.y()), QStringLiteral("1920"),
            QStringLiteral("1080") });
    QVERIFY(pointer->waitForReadyRead(10000));
    QCOMPARE(pointer->readAll().trimmed(), QByteArray("ready"));
}

void PortalRecordingTest::cleanupTestCase()
{
    pointer->kill();
    pointer->waitForFinished(5000);
}

void PortalRecordingTest::cleanup()
{
    stopProgram();
}

void PortalRecordingTest::startProgram()
{
    program = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataDir);
    program->setProcessEnvironment(env);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(qEnvironmentVariable("VANTOREC_BIN_DIR") + QStringLiteral("/Vantorec"), QStringList());
    QVERIFY(program->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(mainWindow().isValid(), 20000);
    // The start-up line names the session and the platform Qt runs on.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("session: wayland qt platform: \"xcb\"")), 10000);
    QVERIFY(log().contains(QStringLiteral("use wayland portal capture")));
}

void PortalRecordingTest::stopProgram()
{
    if (!program)
        return;
    program->terminate();
    if (!program->waitForFinished(15000)) {
        program->kill();
        program->waitForFinished(5000);
    }
    delete program;
    program = nullptr;
}

QRect PortalRecordingTest::mainWindow()
{
    for (const QString &id : xdotoolIds({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(program->processId()) })) {
        const QRect geometry = windowGeometry(id);
        if (geometry.width() == 1000)
            return geometry;
    }
    return QRect();
}

// The main window's geometry once the compositor has placed it after a
// change of panel (two reads 300 ms apart agree; a loaded machine is slow).
QRect PortalRecordingTest::settledMainWindow()
{
    QRect last = mainWindow();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        QTest::qWait(300);
        const QRect now = mainWindow();
        if (now == last && now.isValid())
            return now;
        last = now;
    }
    return last;
}

int PortalRecordingTest::visibleWindows()
{
    return run(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
            QString::number(program->processId()) })
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .size();
}

void PortalRecordingTest::click(const QPoint &offset)
{
    const QRect window = mainWindow();
    QVERIFY(window.isValid());
    const QPoint at = window.topLeft() + offset;
    QVERIFY(xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
        QStringLiteral("click"), QStringLiteral("1") }));
    QTest::qWait(500);
}

QString PortalRecordingTest::log() const
{
    QFile file(dataDir + QStringLiteral("/Vantorec/log/vanlog.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

int PortalRecordingTest::chooserAsked() const
{
    QFile file(qEnvironmentVariable("VANTOREC_WAYLAND_CHOOSER_LOG"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().count('\n');
}

QStringList PortalRecordingTest::recordings() const
{
    return QDir(saveDir).entryList({ QStringLiteral("*.mp4") }, QDir::Files, QDir::Name);
}

// Ctrl+F8 starts (after the countdown), Ctrl+F12 stops; returns the new file.
QString PortalRecordingTest::recordWithHotkeys(int seconds)
{
    return record(
        [](bool start) {
            return xdotool({ QStringLiteral("key"), QString::fromLatin1(start ? "ctrl+F8" : "ctrl+F12") });
        },
        seconds);
}

// press(true) starts (the recording begins after the countdown), press(false)
// stops; returns the new file.
QString PortalRecordingTest::record(const std::function<bool(bool start)> &press, int seconds)
{
    const QStringList before = recordings();
    const int startedBefore = log().count(QStringLiteral("onStarted"));
    // The file is ready when it is saved (finished in the background).
    const int stoppedBefore = log().count(QStringLiteral("recording saved,file:"));
    if (!press(true))
        return QString();
    QElapsedTimer clock;
    clock.start();
    while (log().count(QStringLiteral("onStarted")) == startedBefore && clock.elapsed() < 20000)
        QTest::qWait(100);
    if (log().count(QStringLiteral("onStarted")) == startedBefore) {
        qWarning("recording did not start; the program's log ends:\n%s",
            qPrintable(
                log().split(QLatin1Char('\n')).mid(qMax(0, log().count(QLatin1Char('\n')) - 25)).join('\n')));
        return QString();
    }
    QTest::qWait(seconds * 1000);
    if (!press(false))
        return QString();
    clock.restart();
    while (log().count(QStringLiteral("recording saved,file:")) == stoppedBefore && clock.elapsed() < 30000)
        QTest::qWait(100);
    if (log().count(QStringLiteral("recording saved,file:")) == stoppedBefore) {
        qWarning("recording did not stop");
        return QString();
    }
    QTest::qWait(1000);
    QStringList after = recordings();
    for (const QString &name : before)
        after.removeAll(name);
    if (after.size() != 1) {
        qWarning("expected one new recording, found %d", int(after.size()));
        return QString();
    }
    return saveDir + QLatin1Char('/') + after.first();
}

QImage PortalRecordingTest::frameAt(const QString &file, double seconds)
{
    return wltest::frameAt(file, seconds, home.filePath(QStringLiteral("frame.png")));
}

void PortalRecordingTest::expectPixels(const QImage &frame, const QList<QPair<QPoint, QRgb>> &want)
{
    QVERIFY(!frame.isNull());
    for (const auto &w : want) {
        const QRgb got = frame.pixel(w.first);
        QVERIFY2(near(got, w.second),
            qPrintable(QStringLiteral("pixel at %1,%2 is %3, want %4")
                           .arg(w.first.x())
                           .arg(w.first.y())
                           .arg(describe(got), describe(w.second))));
    }
}

// A cancelled or refused dialog ends the start with the usual message, and
// no file is left behind.
void PortalRecordingTest::refusedDialogEndsTheStart()
{
    const QString refuse = qEnvironmentVariable("VANTOREC_WAYLAND_DIR") + QStringLiteral("/refuse");
    QFile flag(refuse);
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    startProgram();
    click(kFullscreenButton);
    const int windowsBefore = visibleWindows();
    QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+F8") }));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("Recorder init error")), 20000);
    QVERIFY(QFile::remove(refuse));
    QCOMPARE(chooserAsked(), 1);
    QVERIFY2(log().contains(QRegularExpression(QStringLiteral("(SelectSources|Start) (refused|cancelled)"))),
        qPrintable(log().split(QLatin1Char('\n')).filter(QStringLiteral("Error")).join(QLatin1Char('|'))));
    // The message box ("提示", "录制初始化失败!") is up as one more window.
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(), windowsBefore + 1, 5000);
    QCOMPARE(recordings().size(), 0);
    QVERIFY(!log().contains(QStringLiteral("onStarted")));
}

// Full screen, then game mode in the same run: the screen is chosen once, and
// the second recording still has the picture although the cast only sends
// frames when the screen changes.
void PortalRecordingTest::fullScreenThenGameAskOnce()
{
    startProgram();
    click(kFullscreenButton);
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("record mode: 0")), 10000);
    const QRect window = settledMainWindow();
    const QString first = recordWithHotkeys(3);
    QVERIFY(!first.isEmpty());
    QCOMPARE(chooserAsked(), 2); // the refused one before, and this one
    const QImage frame = frameAt(first, 1.5);
    QCOMPARE(frame.size(), QSize(1920, 1080));
    // The Wayland client's quadrants, and the program's own (Xwayland) window on top.
    expectPixels(frame,
        { { QPoint(200, 150), kRed }, { QPoint(1720, 150), kGreen }, { QPoint(200, 930), kBlue },
            { QPoint(1720, 930), kOrange } });
    // The cursor setting is on by default: the compositor paints its cursor in.
    QVERIFY2(
        cursorPixels(frame, kCursorAt) >= 10, qPrintable(QString::number(cursorPixels(frame, kCursorAt))));
    QVERIFY(log().contains(QStringLiteral("cursor modes 3 asking for 2")));
    // The output may sit right of the desktop's origin (VANTOREC_WL_OUTPUT_X);
    // the file holds the output alone.
    const QRgb inside = frame.pixel(window.center().x() - outputX(), window.top() + 20);
    QVERIFY2(qRed(inside) < 80 && qGreen(inside) < 80 && qBlue(inside) < 80, qPrintable(describe(inside)));

    click(kBackButton);
    click(kGameButton);
    const int framesLine = log().lastIndexOf(QStringLiteral("portal capture"));
    const QString second = recordWithHotkeys(3);
    QVERIFY(!second.isEmpty());
    QCOMPARE(chooserAsked(), 2);
    QVERIFY(log().indexOf(QStringLiteral("portal capture"), framesLine + 1) > framesLine);
    const QImage gameFrame = frameAt(second, 0.3);
    QCOMPARE(gameFrame.size(), QSize(1920, 1080));
    expectPixels(gameFrame,
        { { QPoint(200, 150), kRed }, { QPoint(1720, 150), kGreen }, { QPoint(200, 930), kBlue },
            { QPoint(1720, 930), kOrange } });
}

// A new run takes the saved restore token: no question, and a region is a
// crop of the monitor at the right place. The selection's frozen background
// comes from the cast, not from Xwayland (which sees no Wayland window).
void PortalRecordingTest::regionAfterRestartUsesToken()
{
    // With the cursor setting off the new cast is asked to leave the cursor
    // out; the saved choice of screen still holds for it.
    {
        QSettings config(dataDir + QStringLiteral("/Vantorec/config/config.ini"), QSettings::IniFormat);
        QVERIFY(!config.value(QStringLiteral("screenCastRestoreToken")).toString().isEmpty());
        config.setValue(QStringLiteral("isDrawCursor"), false);
        config.sync();
        QCOMPARE(config.status(), QSettings::NoError);
    }
    // The earlier cases' recordings are put aside: with recordings the list
    // opens at start and the taller window (sway minimises no window) would
    // lie over the region dragged out below.
    const QString aside = home.filePath(QStringLiteral("aside"));
    QVERIFY(QDir().mkpath(aside));
    for (const QString &name : recordings())
        QVERIFY(QFile::rename(saveDir + QLatin1Char('/') + name, aside + QLatin1Char('/') + name));
    startProgram();
    click(kRegionButton);
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("selection screenshot:")), 10000);
    QTest::qWait(700);
    // What the overlay shows: the frozen screen under a dim veil.
    const QString shot = home.filePath(QStringLiteral("overlay.png"));
    int code = -1;
    run(QStringLiteral("grim"), { shot }, &code);
    QCOMPARE(code, 0);
    const QImage overlay(shot);
    const QRgb topLeft = overlay.pixel(200, 150);
    QVERIFY2(qRed(topLeft) > 60 && qRed(topLeft) > 2 * qGreen(topLeft) + 20, qPrintable(describe(topLeft)));
    const QRgb bottomRight = overlay.pixel(1720, 930);
    QVERIFY2(qRed(bottomRight) > qBlue(bottomRight) + 40 && qGreen(bottomRight) > qBlue(bottomRight) + 20,
        qPrintable(describe(bottomRight)));

    // Drag out 400 x 280 across the red/green edge at x = 960.
    QVERIFY(xdotool({ QStringLiteral("mousemove"), QString::number(760 + outputX()), QStringLiteral("100"),
        QStringLiteral("mousedown"), QStringLiteral("1") }));
    QTest::qWait(200);
    QVERIFY(
        xdotool({ QStringLiteral("mousemove"), QString::number(960 + outputX()), QStringLiteral("240") }));
    QTest::qWait(200);
    QVERIFY(xdotool({ QStringLiteral("mousemove"), QString::number(1160 + outputX()), QStringLiteral("380"),
        QStringLiteral("mouseup"), QStringLiteral("1") }));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("region selected:")), 10000);
    QTest::qWait(500);
    const QString file = recordWithHotkeys(3);
    QVERIFY(!file.isEmpty());
    QVERIFY(log().contains(QStringLiteral("screen cast restore token used")));
    QCOMPARE(chooserAsked(), 2);
    const QImage frame = frameAt(file, 1.5);
    // The dragged rectangle less the frame drawn around it.
    QVERIFY2(qAbs(frame.width() - 400) <= 8 && qAbs(frame.height() - 280) <= 8,
        qPrintable(QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())));
    // The red/green edge lies where x = 960 falls in the crop.
    const int edge = 960 - (760 + (400 - frame.width()) / 2);
    expectPixels(frame,
        { { QPoint(edge - 100, 140), kRed }, { QPoint(edge + 100, 140), kGreen },
            { QPoint(edge - 6, 40), kRed }, { QPoint(edge + 6, 240), kGreen } });
    // The cast is asked to leave the cursor out. (xdg-desktop-portal-wlr 0.7
    // paints it all the same, so the picture cannot show the difference here.)
    QVERIFY(log().contains(QStringLiteral("cursor modes 3 asking for 1")));
}

// Moves sway's focus to an empty workspace and checks that no window of the
// program has it (sway's focused node is then the workspace itself).
bool PortalRecordingTest::focusAway(int workspace)
{
    int code = -1;
    run(QStringLiteral("swaymsg"), { QStringLiteral("workspace"), QString::number(workspace) }, &code);
    if (code != 0)
        return false;
    QTest::qWait(300);
    const QJsonDocument tree = QJsonDocument::fromJson(run(
        QStringLiteral("swaymsg"), { QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree") })
                                                           .toUtf8());
    std::function<QJsonObject(const QJsonObject &)> focused = [&](const QJsonObject &node) {
        if (node.value(QStringLiteral("focused")).toBool())
            return node;
        for (const char *children : { "nodes", "floating_nodes" }) {
            for (const QJsonValue &child : node.value(QLatin1String(children)).toArray()) {
                const QJsonObject found = focused(child.toObject());
                if (!found.isEmpty())
                    return found;
            }
        }
        return QJsonObject();
    };
    const QJsonObject node = focused(tree.object());
    if (node.value(QStringLiteral("type")).toString() != QLatin1String("workspace")
        || node.value(QStringLiteral("name")).toString() != QString::number(workspace)) {
        qWarning("focused: %s", QJsonDocument(node).toJson(QJsonDocument::Compact).left(300).constData());
        return false;
    }
    return true;
}

// One of the test backend's own methods (ShortcutsBackend.cpp); its reply
// as gdbus prints it, empty on failure.
QString PortalRecordingTest::callBackend(const QString &method, const QString &argument)
{
    int code = -1;
    QStringList args { QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
        qEnvironmentVariable("VANTOREC_SHORTCUTS_NAME"), QStringLiteral("--object-path"),
        QStringLiteral("/org/vantorec/TestShortcuts"), QStringLiteral("--method"),
        QStringLiteral("org.vantorec.TestShortcuts.") + method };
    if (!argument.isEmpty())
        args << argument;
    const QString reply = run(QStringLiteral("gdbus"), args, &code);
    return code == 0 ? reply : QString();
}

// With a desktop that offers the GlobalShortcuts portal (the test backend,
// in the second run of this program), the keys are bound there with the
// settings' combinations, and the desktop's Activated starts and stops a
// recording while no window of the program has the focus. Without it (the
// first run) the program says it keeps the X11 grabs, which the tests above
// use; a refused bind falls back the same way.
void PortalRecordingTest::globalShortcuts()
{
    const QString boundRecord = qEnvironmentVariable("VANTOREC_SHORTCUTS_BOUND");
    if (boundRecord.isEmpty()) {
        startProgram();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("no global shortcuts portal: X11 key grabs")), 10000);
        QVERIFY(!log().contains(QStringLiteral("global shortcuts through the portal")));
        return;
    }
    startProgram();
    QTRY_VERIFY_WITH_TIMEOUT(
        log().contains(QStringLiteral("global shortcuts through the portal: \"CTRL+F8\" \"CTRL+F12\" \"CTRL+F10\"")),
        10000);
    {
        QFile file(boundRecord);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
            QStringLiteral("start-pause\t开始/暂停录制\tCTRL+F8\nstop\t停止录制\tCTRL+F12\nsave-replay\t保存回放\tCTRL+F10\n"));
    }
    click(kFullscreenButton);

    QVERIFY(focusAway(2));
    const QString file = record(
        [this](bool start) {
            // The countdown and the toolbar may have taken the focus meanwhile.
            // What the desktop does at a press of the shortcut: Activated for our session.
            return focusAway(start ? 2 : 3)
                && callBackend(
                       QStringLiteral("Activate"), QString::fromLatin1(start ? "start-pause" : "stop"))
                == QLatin1String("(true,)");
        },
        3);
    QVERIFY(!file.isEmpty());
    QVERIFY(log().contains(QStringLiteral("global shortcut activated: \"start-pause\"")));
    QVERIFY(log().contains(QStringLiteral("global shortcut activated: \"stop\"")));
    QVERIFY(!log().contains(QStringLiteral("recording control shown")));
    const QImage frame = frameAt(file, 1.5);
    QCOMPARE(frame.size(), QSize(1920, 1080));
    expectPixels(frame,
        { { QPoint(200, 150), kRed }, { QPoint(1720, 150), kGreen }, { QPoint(200, 930), kBlue },
            { QPoint(1720, 930), kOrange } });
    stopProgram();

    // A desktop that refuses the binding: the X11 grabs stay, one line says why.
    QCOMPARE(callBackend(QStringLiteral("SetRefuse"), QStringLiteral("true")), QStringLiteral("()"));
    startProgram();
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("global shortcuts portal not used")), 10000);
    QCOMPARE(log().count(QStringLiteral("global shortcuts portal")), 1);
    QVERIFY(log().contains(QStringLiteral("BindShortcuts refused, response 2")));
    QVERIFY(!log().contains(QStringLiteral("global shortcuts through the portal")));
    click(kFullscreenButton);
    QVERIFY(!recordWithHotkeys(1).isEmpty());
    stopProgram();

    // A desktop that answers "done" but lists no shortcut bound: the same.
    QCOMPARE(callBackend(QStringLiteral("SetRefuse"), QStringLiteral("false")), QStringLiteral("()"));
    QCOMPARE(callBackend(QStringLiteral("SetStyle"), QStringLiteral("none")), QStringLiteral("()"));
    startProgram();
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("global shortcuts portal not used")), 10000);
    QCOMPARE(log().count(QStringLiteral("global shortcuts portal")), 1);
    QVERIFY(log().contains(QStringLiteral("the desktop bound 0 of 3 shortcuts, not: start-pause, stop, save-replay")));
    QVERIFY(!log().contains(QStringLiteral("global shortcuts through the portal")));
    click(kFullscreenButton);
    QVERIFY(!recordWithHotkeys(1).isEmpty());
    stopProgram();

    // Plasma 5.27 binds what CreateSession named: the keys work through it.
    QCOMPARE(callBackend(QStringLiteral("SetStyle"), QStringLiteral("plasma")), QStringLiteral("()"));
    startProgram();
    QTRY_VERIFY_WITH_TIMEOUT(
        log().contains(QStringLiteral("global shortcuts through the portal: \"CTRL+F8\" \"CTRL+F12\" \"CTRL+F10\"")),
        10000);
    QCOMPARE(callBackend(QStringLiteral("CreatedWith"), QString()), QStringLiteral("('start-pause,stop,save-replay',)"));
    click(kFullscreenButton);
    // (Away from the focus is shown above; here the route is what counts.)
    const QString plasmaFile = record(
        [this](bool start) {
            return callBackend(
                       QStringLiteral("Activate"), QString::fromLatin1(start ? "start-pause" : "stop"))
                == QLatin1String("(true,)");
        },
        2);
    QVERIFY(!plasmaFile.isEmpty());
}

// No GlobalShortcuts portal and no tray here (sway without a bar): while
// recording, a small window on top is the way to stop, the keys being
// grabbed only while the program has the focus.
void PortalRecordingTest::onTopControlStops()
{
    if (!qEnvironmentVariable("VANTOREC_SHORTCUTS_BOUND").isEmpty())
        QSKIP("run without the shortcuts backend (wayland_portal_test)");
    startProgram();
    click(kFullscreenButton);
    auto controlWindow = [] {
        return run(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("^录制控制$") })
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .value(0);
    };
    const QString file = record(
        [&](bool start) {
            if (start)
                return xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+F8") });
            const QString id = controlWindow();
            if (id.isEmpty()) {
                qWarning("no recording control on screen");
                return false;
            }
            const QRect g = windowGeometry(id);
            // The stop button: 22 px wide, 10 px in from the right edge.
            const QPoint stop(g.x() + g.width() - 21, g.y() + g.height() / 2);
            return xdotool({ QStringLiteral("mousemove"), QString::number(stop.x()),
                QString::number(stop.y()), QStringLiteral("click"), QStringLiteral("1") });
        },
        2);
    QVERIFY(!file.isEmpty());
    QVERIFY(log().contains(QStringLiteral("recording control shown")));
    QTRY_VERIFY_WITH_TIMEOUT(controlWindow().isEmpty(), 5000);
}

QTEST_GUILESS_MAIN(PortalRecordingTest)
#include "PortalRecordingTest.moc"
