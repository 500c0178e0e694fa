// The real program in a headless Wayland session (tests/with-wayland-env.sh):
// started without a platform override, it must run on sway's Xwayland, read
// the screen through the ScreenCast portal and record the Wayland client's
// known picture (four quadrants) at the right place, driven through its own
// buttons and hotkeys with xdotool. The portal's screen chooser stands in for
// the desktop's dialog and counts how often it is asked.
#include "PortalProgram.h"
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
    int chooserAsked() const;
    bool focusAway(int workspace);
    QString callBackend(const QString &method, const QString &argument);
    void expectPixels(const QImage &frame, const QList<QPair<QPoint, QRgb>> &want);

    PortalProgram app;
    QProcess *pointer = nullptr;
};

void PortalRecordingTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("VANTOREC_WAYLAND_DIR"), "run through tests/with-wayland-env.sh");
    QVERIFY(app.prepare());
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
    app.stop();
}

int PortalRecordingTest::chooserAsked() const
{
    QFile file(qEnvironmentVariable("VANTOREC_WAYLAND_CHOOSER_LOG"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().count('\n');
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
    app.start();
    app.click(kFullscreenButton);
    const int windowsBefore = app.visibleWindows();
    QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+F8") }));
    QTRY_VERIFY_WITH_TIMEOUT(app.log().contains(QStringLiteral("Recorder init error")), 20000);
    QVERIFY(QFile::remove(refuse));
    QCOMPARE(chooserAsked(), 1);
    QVERIFY2(app.log().contains(QRegularExpression(QStringLiteral("(SelectSources|Start) (refused|cancelled)"))),
        qPrintable(app.log().split(QLatin1Char('\n')).filter(QStringLiteral("Error")).join(QLatin1Char('|'))));
    // The message box ("提示", "录制初始化失败!") is up as one more window.
    QTRY_COMPARE_WITH_TIMEOUT(app.visibleWindows(), windowsBefore + 1, 5000);
    QCOMPARE(app.recordings().size(), 0);
    QVERIFY(!app.log().contains(QStringLiteral("onStarted")));
}

// Full screen, then game mode in the same run: the screen is chosen once, and
// the second recording still has the picture although the cast only sends
// frames when the screen changes.
void PortalRecordingTest::fullScreenThenGameAskOnce()
{
    app.start();
    app.click(kFullscreenButton);
    QTRY_VERIFY_WITH_TIMEOUT(app.log().contains(QStringLiteral("record mode: 0")), 10000);
    const QRect window = app.settledMainWindow();
    const QString first = app.recordWithHotkeys(3);
    QVERIFY(!first.isEmpty());
    QCOMPARE(chooserAsked(), 2); // the refused one before, and this one
    const QImage frame = app.frameAt(first, 1.5);
    QCOMPARE(frame.size(), QSize(1920, 1080));
    // The Wayland client's quadrants, and the program's own (Xwayland) window on top.
    expectPixels(frame,
        { { QPoint(200, 150), kRed }, { QPoint(1720, 150), kGreen }, { QPoint(200, 930), kBlue },
            { QPoint(1720, 930), kOrange } });
    // The cursor setting is on by default: the compositor paints its cursor in.
    QVERIFY2(
        cursorPixels(frame, kCursorAt) >= 10, qPrintable(QString::number(cursorPixels(frame, kCursorAt))));
    QVERIFY(app.log().contains(QStringLiteral("cursor modes 3 asking for 2")));
    // The output may sit right of the desktop's origin (VANTOREC_WL_OUTPUT_X);
    // the file holds the output alone.
    const QRgb inside = frame.pixel(window.center().x() - outputX(), window.top() + 20);
    QVERIFY2(qRed(inside) < 80 && qGreen(inside) < 80 && qBlue(inside) < 80, qPrintable(describe(inside)));

    app.click(kBackButton);
    app.click(kGameButton);
    const int framesLine = app.log().lastIndexOf(QStringLiteral("portal capture"));
    const QString second = app.recordWithHotkeys(3);
    QVERIFY(!second.isEmpty());
    QCOMPARE(chooserAsked(), 2);
    QVERIFY(app.log().indexOf(QStringLiteral("portal capture"), framesLine + 1) > framesLine);
    const QImage gameFrame = app.frameAt(second, 0.3);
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
        QSettings config(app.dataDir() + QStringLiteral("/Vantorec/config/config.ini"), QSettings::IniFormat);
        QVERIFY(!config.value(QStringLiteral("screenCastRestoreToken")).toString().isEmpty());
        config.setValue(QStringLiteral("isDrawCursor"), false);
        config.sync();
        QCOMPARE(config.status(), QSettings::NoError);
    }
    // The earlier cases' recordings are put aside: with recordings the list
    // opens at start and the taller window (sway minimises no window) would
    // lie over the region dragged out below.
    const QString aside = app.filePath(QStringLiteral("aside"));
    QVERIFY(QDir().mkpath(aside));
    for (const QString &name : app.recordings())
        QVERIFY(QFile::rename(app.saveDir() + QLatin1Char('/') + name, aside + QLatin1Char('/') + name));
    app.start();
    app.click(kRegionButton);
    QTRY_VERIFY_WITH_TIMEOUT(app.log().contains(QStringLiteral("selection screenshot:")), 10000);
    QTest::qWait(700);
    // What the overlay shows: the frozen screen under a dim veil.
    const QString shot = app.filePath(QStringLiteral("overlay.png"));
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
    QTRY_VERIFY_WITH_TIMEOUT(app.log().contains(QStringLiteral("region selected:")), 10000);
    QTest::qWait(500);
    const QString file = app.recordWithHotkeys(3);
    QVERIFY(!file.isEmpty());
    QVERIFY(app.log().contains(QStringLiteral("screen cast restore token used")));
    QCOMPARE(chooserAsked(), 2);
    const QImage frame = app.frameAt(file, 1.5);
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
    QVERIFY(app.log().contains(QStringLiteral("cursor modes 3 asking for 1")));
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
        app.start();
        QTRY_VERIFY_WITH_TIMEOUT(app.log().contains(QStringLiteral("no global shortcuts portal: X11 key grabs")), 10000);
        QVERIFY(!app.log().contains(QStringLiteral("global shortcuts through the portal")));
        return;
    }
    app.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        app.log().contains(QStringLiteral("global shortcuts through the portal: \"CTRL+F8\" \"CTRL+F12\" \"CTRL+F10\"")),
        10000);
    {
        QFile file(boundRecord);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
            QStringLiteral("start-pause\t开始/暂停录制\tCTRL+F8\nstop\t停止录制\tCTRL+F12\nsave-replay\t保存回放\tCTRL+F10\n"));
    }
    app.click(kFullscreenButton);

    QVERIFY(focusAway(2));
    const QString file = app.record(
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
    QVERIFY(app.log().contains(QStringLiteral("global shortcut activated: \"start-pause\"")));
    QVERIFY(app.log().contains(QStringLiteral("global shortcut activated: \"stop\"")));
    QVERIFY(!app.log().contains(QStringLiteral("recording control shown")));
    const QImage frame = app.frameAt(file, 1.5);
    QCOMPARE(frame.size(), QSize(1920, 1080));
    expectPixels(frame,
        { { QPoint(200, 150), kRed }, { QPoint(1720, 150), kGreen }, { QPoint(200, 930), kBlue },
            { QPoint(1720, 930), kOrange } });
    app.stop();

    // A desktop that refuses the binding: the X11 grabs stay, one line says why.
    QCOMPARE(callBackend(QStringLiteral("SetRefuse"), QStringLiteral("true")), QStringLiteral("()"));
    app.start();
    QTRY_VERIFY_WITH_TIMEOUT(app.log().contains(QStringLiteral("global shortcuts portal not used")), 10000);
    QCOMPARE(app.log().count(QStringLiteral("global shortcuts portal")), 1);
    QVERIFY(app.log().contains(QStringLiteral("BindShortcuts refused, response 2")));
    QVERIFY(!app.log().contains(QStringLiteral("global shortcuts through the portal")));
    app.click(kFullscreenButton);
    QVERIFY(!app.recordWithHotkeys(1).isEmpty());
    app.stop();

    // A desktop that answers "done" but lists no shortcut bound: the same.
    QCOMPARE(callBackend(QStringLiteral("SetRefuse"), QStringLiteral("false")), QStringLiteral("()"));
    QCOMPARE(callBackend(QStringLiteral("SetStyle"), QStringLiteral("none")), QStringLiteral("()"));
    app.start();
    QTRY_VERIFY_WITH_TIMEOUT(app.log().contains(QStringLiteral("global shortcuts portal not used")), 10000);
    QCOMPARE(app.log().count(QStringLiteral("global shortcuts portal")), 1);
    QVERIFY(app.log().contains(QStringLiteral("the desktop bound 0 of 3 shortcuts, not: start-pause, stop, save-replay")));
    QVERIFY(!app.log().contains(QStringLiteral("global shortcuts through the portal")));
    app.click(kFullscreenButton);
    QVERIFY(!app.recordWithHotkeys(1).isEmpty());
    app.stop();

    // Plasma 5.27 binds what CreateSession named: the keys work through it.
    QCOMPARE(callBackend(QStringLiteral("SetStyle"), QStringLiteral("plasma")), QStringLiteral("()"));
    app.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        app.log().contains(QStringLiteral("global shortcuts through the portal: \"CTRL+F8\" \"CTRL+F12\" \"CTRL+F10\"")),
        10000);
    QCOMPARE(callBackend(QStringLiteral("CreatedWith"), QString()), QStringLiteral("('start-pause,stop,save-replay',)"));
    app.click(kFullscreenButton);
    // (Away from the focus is shown above; here the route is what counts.)
    const QString plasmaFile = app.record(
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
    app.start();
    app.click(kFullscreenButton);
    auto controlWindow = [] {
        return run(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("^录制控制$") })
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .value(0);
    };
    const QString file = app.record(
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
    QVERIFY(app.log().contains(QStringLiteral("recording control shown")));
    QTRY_VERIFY_WITH_TIMEOUT(controlWindow().isEmpty(), 5000);
}

QTEST_GUILESS_MAIN(PortalRecordingTest)
#include "PortalRecordingTest.moc"
