// The pointer from the screen cast's metadata, in a headless GNOME session
// (tests/with-gnome-env.sh): mutter offers the metadata cursor mode, so the
// cast asks for it and the grabber knows where the pointer is. Recorded
// through the real Recorder and the portal grabber; the pointer is moved by
// mutter's RemoteDesktop API as a person's mouse would move it, and the file
// is checked by its pixels:
// - mouse-follow: the recorded area follows the pointer over the quadrant
//   client's colours, and stays inside the monitor at its edge;
// - the highlight disc is drawn around the pointer, and the cursor on it.
#include "WaylandTestTools.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "engine/video/Recorder.h"
#include "platform/wayland/PortalScreenCast.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace wltest;

namespace {
constexpr int kWidth = 640;
constexpr int kHeight = 360;
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kOrange = qRgb(255, 136, 0);
const QRgb kCyan = qRgb(0, 255, 255);
constexpr int kHighlight = 96; // diameter (the setting goes up to 99)
} // namespace

class GnomeCursorTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    bool movePointer(int x, int y)
    {
        int code = -1;
        run(qEnvironmentVariable("VANTOREC_WL_MUTTER_INPUT"),
            { QStringLiteral("move"), QString::number(x), QString::number(y) }, &code);
        return code == 0;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(qEnvironmentVariable("VANTOREC_WL_DESKTOP"), QStringLiteral("gnome"));
        QVERIFY(dir.isValid());
        if (qEnvironmentVariableIsSet("VANTOREC_KEEP_TEST_FILES")) {
            dir.setAutoRemove(false);
            qInfo() << "recordings kept in" << dir.path();
        }
        // The session's restore token is in this config: no share dialog.
        ProjectSettings::setConfigDir(QFileInfo(qEnvironmentVariable("VANTOREC_WAYLAND_CONFIG")).path());
        ProjectSettings *s = ProjectSettings::instance();
        QVERIFY(!s->getScreenCastRestoreToken().isEmpty());
        // The cast takes it from the settings, as the program wires it at start.
        PortalScreenCast::setRestoreTokenStore(
            [] { return ProjectSettings::instance()->getScreenCastRestoreToken(); },
            [](const QString &token) { ProjectSettings::instance()->setScreenCastRestoreToken(token); });
        s->setMicrophoneStatus(false);
        s->setSpeakerStatus(false);
        s->setWatermarkType(0);
        s->setIsDrawCursor(true);
        s->setIsMouseEffect(false);
        s->setIsMouseHighlight(true);
        s->setMouseHotspotColor(QStringLiteral("#00ffff"));
        s->setMouseHotspotSize(kHighlight);
        QVERIFY2(PortalScreenCast::offersCursorMetadata(), "mutter offers the metadata cursor mode");
    }

    void followsThePointerWithHighlight()
    {
        RecordModeHolder::set(RecordModeMouseFollow);
        RecordFile f;
        f.dirPath = dir.path();
        f.baseName = QStringLiteral("follow");
        f.suffix = QStringLiteral("mp4");
        f.fileName = QStringLiteral("follow.mp4");
        f.filePath = dir.filePath(f.fileName);
        f.frameRate = 10;
        f.width = kWidth;
        f.height = kHeight;
        // Red quadrant's middle first.
        QVERIFY(movePointer(480, 270));
        Recorder *recorder = Recorder::instance();
        QVERIFY(recorder->Init(f, RecordArea { 0, 0, kWidth, kHeight }));
        QVERIFY(PortalScreenCast::instance()->cursorAsMetadata());
        recorder->setState(RecordStateReady);
        QElapsedTimer running;
        recorder->resume();
        running.start();
        // Each move is checked in the file well after it was made (the
        // helper returns once mutter has it), before the next one.
        QTest::qWait(2500);
        const double firstCheck = running.elapsed() / 1000.0 - 0.3;
        // Into the orange quadrant (bottom right), then to the top-left corner.
        QVERIFY(movePointer(1440, 810));
        const double secondCheck = running.elapsed() / 1000.0 + 1.5;
        QTest::qWait(2500);
        QVERIFY(movePointer(100, 100));
        const double thirdCheck = running.elapsed() / 1000.0 + 1.5;
        QTest::qWait(2500);
        recorder->stop();

        struct Check
        {
            double at;
            QRgb ground; // the quadrant under the area
            QPoint pointer; // where the pointer is in the frame
        };
        const Check checks[] = {
            { firstCheck, kRed, QPoint(kWidth / 2, kHeight / 2) },
            { secondCheck, kOrange, QPoint(kWidth / 2, kHeight / 2) },
            // At the monitor's corner the area stops at the edge: the pointer is off-centre.
            { thirdCheck, kRed, QPoint(100, 100) },
        };
        for (const Check &c : checks) {
            const QImage frame = frameAt(f.filePath, c.at, dir.filePath(QStringLiteral("frame.png")));
            QVERIFY2(!frame.isNull(), qPrintable(QStringLiteral("no frame at %1 s").arg(c.at)));
            QCOMPARE(frame.size(), QSize(kWidth, kHeight));
            const QString where = QStringLiteral(" at %1 s").arg(c.at);
            // Far from the pointer: the quadrant's own colour all round.
            for (const QPoint &p : { QPoint(8, 8), QPoint(kWidth - 8, 8), QPoint(8, kHeight - 8),
                     QPoint(kWidth - 8, kHeight - 8) }) {
                if ((p - c.pointer).manhattanLength() < kHighlight * 2)
                    continue;
                QVERIFY2(near(frame.pixel(p), c.ground),
                    qPrintable(describe(frame.pixel(p)) + QStringLiteral(" at %1,%2").arg(p.x()).arg(p.y()) + where));
            }
            // Inside the disc, left of the pointer (the cursor's shape hangs
            // right and down from its hotspot): the ground tinted with cyan.
            const QPoint inDisc = c.pointer - QPoint(kHighlight / 4, 0);
            const QRgb tinted = frame.pixel(inDisc);
            QVERIFY2(!near(tinted, c.ground, 20) && qBlue(tinted) > qBlue(c.ground) + 30,
                qPrintable(QStringLiteral("highlight missing: ") + describe(tinted) + where));
            // Just outside the disc: untouched.
            const QPoint outside = c.pointer - QPoint(kHighlight / 2 + 12, 0);
            QVERIFY2(near(frame.pixel(outside), c.ground),
                qPrintable(QStringLiteral("outside the disc: ") + describe(frame.pixel(outside)) + where));
            // The cursor itself: something neither the ground nor the tint
            // just right of and below the hotspot.
            bool cursorSeen = false;
            for (int dy = 2; dy < 14 && !cursorSeen; ++dy)
                for (int dx = 1; dx < 8 && !cursorSeen; ++dx) {
                    const QRgb p = frame.pixel(c.pointer + QPoint(dx, dy));
                    cursorSeen = !near(p, tinted, 40) && !near(p, c.ground, 40);
                }
            QVERIFY2(cursorSeen, qPrintable(QStringLiteral("no cursor drawn") + where));
        }
        Q_UNUSED(kCyan);
    }
};

int main(int argc, char **argv)
{
    // The program's own windows run on Xwayland; so does this test.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    GnomeCursorTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "GnomeCursorTest.moc"
