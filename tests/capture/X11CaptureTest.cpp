// The X11 grabber against the private X server: pixels, rectangles reaching
// off the screen, cursor, highlight, click circles from real clicks,
// mouse-follow origins and the refusal of a 16-bit display.
#include <QProcess>
#include <QtTest>
#include <cstring>
#include <memory>

#include "LogCapture.h"
#include "TestScreen.h"
#include "support/XServer.h"
#include "engine/video/PacketQueue.h"
#include "platform/x11/MouseHook.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11ImageCapture.h"

#include <X11/Xlib.h>

extern "C" {
#include <libavutil/buffer.h>
}

namespace {

// Cursor drawing is off and every other effect keeps its default, so a grab should equal the
// screen pattern exactly, as checkBare requires.
RecordMouseEffect bareEffect()
{
    RecordMouseEffect effect;
    effect.isDrawCursor = false;
    return effect;
}

// Copies the rectangle's position and size into a capture request; mouse-follow stays off unless
// asked.
CaptureRequest request(const QRect &rect, const RecordMouseEffect &effect, bool followMouse = false)
{
    CaptureRequest r;
    r.x = rect.x();
    r.y = rect.y();
    r.width = rect.width();
    r.height = rect.height();
    r.followMouse = followMouse;
    r.effect = effect;
    return r;
}

// Channel-wise blend of `over` onto `under` with opacity alpha/255.
uint32_t blend(uint32_t under, uint32_t over, int alpha)
{
    // Each channel rounds to nearest through the +127, and the fourth byte is dropped. Blue 0x60
    // under yellow at alpha 60 gives (96 * 195 + 127) / 255 = 73.
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int u = (under >> shift) & 0xFF;
        const int o = (over >> shift) & 0xFF;
        out |= uint32_t((u * (255 - alpha) + o * alpha + 127) / 255) << shift;
    }
    return out;
}

bool near(uint32_t a, uint32_t b, int tolerance)
{
    // True when each of the three low channels differs by at most tolerance; the top byte is
    // ignored.
    for (int shift = 0; shift <= 16; shift += 8) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    }
    return true;
}

QString hex(uint32_t rgb)
{
    // Zero-padded to six digits, so 0x282060 prints as #282060 and failed comparisons read as
    // colours.
    return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

} // namespace

// QtTest runs the private slots in declaration order, with initTestCase once at the start and
// cleanup after each test.
class X11CaptureTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void grabsRectangle_data();
    void grabsRectangle();
    void cursorAndHighlight();
    void clickCircles();
    void wheelIsNotAClick();
    void mouseFollow_data();
    void mouseFollow();
    void lentFramesAreNotOverwritten_data();
    void lentFramesAreNotOverwritten();
    void prepareBeforeTheStart();
    void shallowDisplayFailsInit();
    void displayWithoutSharedMemory();

private:
    void checkBare(X11Capture &grabber, QPoint origin, int width, int height);

    std::unique_ptr<TestScreen> screen;
    // The logger owns it once installed, so the test never deletes it.
    LogCapture *log = nullptr;
};

void X11CaptureTest::initTestCase()
{
    // Installed before anything else so every line logged during the run is collected.
    log = LogCapture::install();
    screen = std::make_unique<TestScreen>();
    QVERIFY2(screen->isOpen(), "no X server: run under tests/with-test-env.sh");
    // The full-screen rows assume 1920 x 1080. On smaller screens down to this floor their
    // off-screen parts are expected black, and the mouse-follow table skips.
    QVERIFY(screen->width() >= 1280 && screen->height() >= 720);
    // Painted once for the whole run; every grab compares against it.
    screen->showPattern();
}

void X11CaptureTest::cleanup()
{
    // The hook and the two global click flags outlive a test, so without this a click from one
    // test would show up in the next one's frames.
    MouseHook::remove();
    leftButtonClicked = false;
    rightButtonClicked = false;
}

void X11CaptureTest::checkBare(X11Capture &grabber, QPoint origin, int width, int height)
{
    // Frames are packed at 4 bytes a pixel with no padding, so the stride is width * 4; any point
    // outside the screen must read as black (0).
    const uint8_t *frame = grabber.getData();
    QVERIFY(frame);
    const QRect onScreen(0, 0, screen->width(), screen->height());
    int wrong = 0;
    QString first;
    for (int fy = 0; fy < height; ++fy) {
        for (int fx = 0; fx < width; ++fx) {
            const QPoint p = origin + QPoint(fx, fy);
            const uint32_t want = onScreen.contains(p) ? TestScreen::colourAt(p.x(), p.y()) : 0;
            const uint32_t got = rgbOf(frame, width * 4, fx, fy);
            // wrong++ == 0 holds only for the first mismatch, so only that one is described while
            // the rest are counted.
            if (got != want && wrong++ == 0)
                first = QStringLiteral("at %1,%2 got %3 want %4").arg(fx).arg(fy).arg(hex(got), hex(want));
        }
    }
    QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 pixels differ, first %2").arg(wrong).arg(first)));
}

void X11CaptureTest::grabsRectangle_data()
{
    // Twelve rows: six rectangles, each grabbed through X11Capture and through X11ImageCapture.
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("shared");
    // Every rectangle through shared memory and through plain copies (the
    // grabber of displays without MIT-SHM).
    for (const bool shared : { true, false }) {
        const char *how = shared ? "shm" : "image";
        QTest::addRow("%s, full screen", how) << QRect(0, 0, 1920, 1080) << shared;
        QTest::addRow("%s, inner region", how) << QRect(100, 50, 400, 300) << shared;
        // On a 1920 x 1080 screen this ends exactly at the bottom-right corner (1500 + 420, 900 +
        // 180).
        QTest::addRow("%s, bottom-right edge", how) << QRect(1500, 900, 420, 180) << shared;
        // Columns -100 to -1 lie off the screen and must come back black.
        QTest::addRow("%s, negative x", how) << QRect(-100, 50, 400, 300) << shared;
        QTest::addRow("%s, negative y, past right", how) << QRect(1700, -40, 300, 200) << shared;
        QTest::addRow("%s, entirely off screen", how) << QRect(-500, -500, 100, 100) << shared;
    }
}

void X11CaptureTest::grabsRectangle()
{
    QFETCH(QRect, rect);
    QFETCH(bool, shared);
    // Decorations switched on but isDrawCursor off: the frame is the bare screen,
    // even with the pointer inside and a click pending.
    screen->movePointer(300, 180);
    // A pending click that a grabber without cursor drawing must neither draw nor consume; the
    // flag is checked still set after both grabs.
    leftButtonClicked = true;
    RecordMouseEffect effect;
    effect.isDrawCursor = false;
    effect.isMouseEffect = true;
    effect.isMouseHighlight = true;

    // X11ImageCapture is used through an X11Capture reference, so both kinds go through the same
    // checks.
    std::unique_ptr<X11Capture> made(shared ? new X11Capture : new X11ImageCapture);
    X11Capture &grabber = *made;
    QVERIFY(grabber.init(request(rect, effect)));
    QCOMPARE(grabber.getWidth(), rect.width());
    QCOMPARE(grabber.getHeight(), rect.height());
    // Four bytes a pixel, so the inner region gives 400 * 300 * 4 = 480000.
    QCOMPARE(grabber.getImageSize(), rect.width() * rect.height() * 4);
    QVERIFY(grabber.isTopDown());
    // A second grab checks the reused buffers too, and that the origin stays at the rectangle's
    // corner.
    for (int i = 0; i < 2; ++i) {
        grabber.capture();
        QCOMPARE(grabber.origin(), rect.topLeft());
        checkBare(grabber, rect.topLeft(), rect.width(), rect.height());
    }
    QVERIFY(leftButtonClicked.load());
    grabber.release();
}

void X11CaptureTest::cursorAndHighlight()
{
    // Block (2, 1) spans 240..359 x 120..239; its centre keeps the disc inside it.
    const QPoint pointer(300, 180);
    screen->movePointer(pointer.x(), pointer.y());
    // Polls until the server reports the new position.
    QTRY_COMPARE(screen->pointer(), pointer);
    const uint32_t background = TestScreen::colourAt(pointer.x(), pointer.y());

    RecordMouseEffect effect;
    effect.isDrawCursor = true;
    effect.isMouseHighlight = true;
    // With 56 as the diameter the radius is 28: the inside offsets lie about 20 from the pointer
    // and the outside ones about 40.
    effect.mouseHotspotSize = 56;
    effect.mouseHotspotColor = QStringLiteral("#FFFF00");
    X11Capture grabber;
    QVERIFY(grabber.init(request(QRect(0, 0, 600, 400), effect)));
    grabber.capture();
    const uint8_t *frame = grabber.getData();
    const int stride = 600 * 4;

    // Inside the disc, clear of the 16 x 16 cursor: the screen seen through yellow at alpha 60.
    const uint32_t lit = blend(background, 0xFFFF00, 60);
    const QPoint inside[] = { { 20, 0 }, { -20, 0 }, { 0, 20 }, { 0, -20 }, { 14, 14 }, { -14, -14 } };
    for (const QPoint &d : inside) {
        const uint32_t got = rgbOf(frame, stride, pointer.x() + d.x(), pointer.y() + d.y());
        QVERIFY2(near(got, lit, 3),
            qPrintable(
                QStringLiteral("offset %1,%2: %3, want %4").arg(d.x()).arg(d.y()).arg(hex(got), hex(lit))));
    }
    // Outside the disc: untouched.
    const QPoint outside[] = { { 40, 0 }, { 0, -40 }, { -35, 20 } };
    for (const QPoint &d : outside)
        QCOMPARE(hex(rgbOf(frame, stride, pointer.x() + d.x(), pointer.y() + d.y())), hex(background));
    // The cursor itself lies on top around the pointer.
    int cursorPixels = 0;
    // A 17 x 17 box around the hotspot, inside the disc; pixels that are not the lit colour are
    // counted as the cursor.
    for (int dy = -8; dy <= 8; ++dy) {
        for (int dx = -8; dx <= 8; ++dx) {
            if (!near(rgbOf(frame, stride, pointer.x() + dx, pointer.y() + dy), lit, 3))
                ++cursorPixels;
        }
    }
    QVERIFY2(cursorPixels >= 10, qPrintable(QString::number(cursorPixels)));

    // Cursor alone: only the pixels under the cursor change.
    effect.isMouseHighlight = false;
    // Re-initialises the same grabber with the highlight off. Each changed pixel must then lie
    // within 32 pixels of the pointer on both axes.
    QVERIFY(grabber.init(request(QRect(0, 0, 600, 400), effect)));
    grabber.capture();
    frame = grabber.getData();
    int changed = 0;
    for (int fy = 0; fy < 400; ++fy) {
        for (int fx = 0; fx < 600; ++fx) {
            if (rgbOf(frame, stride, fx, fy) != TestScreen::colourAt(fx, fy)) {
                ++changed;
                QVERIFY2(std::abs(fx - pointer.x()) <= 32 && std::abs(fy - pointer.y()) <= 32,
                    qPrintable(QStringLiteral("changed pixel far from the cursor at %1,%2").arg(fx).arg(fy)));
            }
        }
    }
    QVERIFY(changed >= 10);
}

void X11CaptureTest::clickCircles()
{
    const QPoint pointer(300, 180);
    // xdotool goes through the server, so this motion and the clicks below arrive as real input
    // events that the hook can see.
    QVERIFY(TestScreen::xdotool({ "mousemove", "300", "180" }));
    QTRY_COMPARE(screen->pointer(), pointer);
    const uint32_t background = TestScreen::colourAt(pointer.x(), pointer.y());

    QVERIFY(MouseHook::install());
    QVERIFY(MouseHook::isInstalled());
    // Cleared after the hook is installed so only the clicks below count.
    leftButtonClicked = false;
    rightButtonClicked = false;

    RecordMouseEffect effect;
    effect.isDrawCursor = true;
    effect.isMouseEffect = true;
    // The frame rate sets how long a click circle lasts. The checks below expect it at the third
    // frame and gone after six.
    effect.frameRate = 10;
    X11Capture grabber;
    QVERIFY(grabber.init(request(QRect(0, 0, 600, 400), effect)));
    const int stride = 600 * 4;

    struct Case
    {
        const char *button;
        uint32_t colour;
        std::atomic<bool> *flag;
    };
    // Button 1 is the left button, drawn red, and button 3 the right one, drawn green; each sets
    // its own global flag.
    const Case cases[] = { { "1", 0xFF0000, &leftButtonClicked }, { "3", 0x00FF00, &rightButtonClicked } };
    for (const Case &c : cases) {
        QVERIFY(TestScreen::xdotool({ "click", c.button }));
        // The hook sets the flag asynchronously; this waits up to 5000 ms for it.
        QTRY_VERIFY_WITH_TIMEOUT(c.flag->load(), 5000);

        // At 10 fps the third frame draws a 24-pixel circle at opacity 127: its
        // ring passes 12 pixels right of the pointer, clear of the cursor.
        const QPoint ring = pointer + QPoint(12, 0);
        const QPoint farOut = pointer + QPoint(40, 0);
        for (int frame = 0; frame < 3; ++frame) {
            grabber.capture();
            QVERIFY(!c.flag->load()); // read and cleared by the first frame
        }
        const uint32_t got = rgbOf(grabber.getData(), stride, ring.x(), ring.y());
        const uint32_t want = blend(background, c.colour, 127);
        // The wide tolerance of 40 per channel checks that the ring is there, not its exact shade.
        QVERIFY2(near(got, want, 40),
            qPrintable(
                QStringLiteral("button %1 ring %2, want about %3").arg(c.button, hex(got), hex(want))));
        // Forty pixels out, past the circle, the pattern is untouched.
        QCOMPARE(hex(rgbOf(grabber.getData(), stride, farOut.x(), farOut.y())), hex(background));
        // Five frames in all, then the circle is gone.
        for (int frame = 3; frame < 6; ++frame)
            grabber.capture();
        // After six grabs in all, the circle no longer covers the ring point.
        QCOMPARE(hex(rgbOf(grabber.getData(), stride, ring.x(), ring.y())), hex(background));
    }
    MouseHook::remove();
    QVERIFY(!MouseHook::isInstalled());
}

void X11CaptureTest::wheelIsNotAClick()
{
    // Buttons 4 and 5 are the wheel and 2 the middle button; none of them may set a click flag.
    QVERIFY(MouseHook::install());
    leftButtonClicked = false;
    rightButtonClicked = false;
    QVERIFY(TestScreen::xdotool({ "click", "4" }));
    QVERIFY(TestScreen::xdotool({ "click", "5" }));
    QVERIFY(TestScreen::xdotool({ "click", "2" }));
    // A fixed wait, because the expected outcome is that nothing happens and polling would pass at
    // once.
    QTest::qWait(500);
    QVERIFY(!leftButtonClicked.load());
    QVERIFY(!rightButtonClicked.load());
    // Still listening afterwards.
    QVERIFY(TestScreen::xdotool({ "click", "1" }));
    // The hook stays installed here and is removed by cleanup.
    QTRY_VERIFY_WITH_TIMEOUT(leftButtonClicked.load(), 5000);
}

void X11CaptureTest::mouseFollow_data()
{
    // Each origin centres the 400 x 300 rectangle on the pointer and clamps it to the screen. The
    // centre gives 960 - 200 = 760 and 540 - 150 = 390, and the bottom-right corner clamps to 1920
    // - 400 = 1520 and 1080 - 300 = 780.
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QPoint>("origin");
    // 400 x 300 on a 1920 x 1080 desktop.
    QTest::newRow("top-left corner") << QPoint(0, 0) << QPoint(0, 0);
    QTest::newRow("bottom-right corner") << QPoint(1919, 1079) << QPoint(1520, 780);
    QTest::newRow("centre") << QPoint(960, 540) << QPoint(760, 390);
    QTest::newRow("left edge, low") << QPoint(100, 900) << QPoint(0, 750);
    QTest::newRow("right edge, top") << QPoint(1800, 100) << QPoint(1520, 0);
}

void X11CaptureTest::mouseFollow()
{
    QFETCH(QPoint, pointer);
    QFETCH(QPoint, origin);
    if (screen->width() != 1920 || screen->height() != 1080)
        QSKIP("the table is for a 1920 x 1080 screen");
    X11Capture grabber;
    // Before init the follow bounds already cover the whole screen.
    QCOMPARE(grabber.followBounds(), QRect(0, 0, 1920, 1080));
    QVERIFY(grabber.init(request(QRect(0, 0, 400, 300), bareEffect(), true)));
    // The pointer moves after init, so the origin comes from where the pointer is at capture time.
    screen->movePointer(pointer.x(), pointer.y());
    QTRY_COMPARE(screen->pointer(), pointer);
    grabber.capture();
    QCOMPARE(grabber.origin(), origin);
    QCOMPARE(grabber.getWidth(), 400);
    checkBare(grabber, origin, 400, 300);
}

void X11CaptureTest::lentFramesAreNotOverwritten_data()
{
    QTest::addColumn<bool>("shared");
    QTest::newRow("shm") << true;
    QTest::newRow("image") << false;
}

void X11CaptureTest::lentFramesAreNotOverwritten()
{
    QFETCH(bool, shared);
    std::unique_ptr<X11Capture> made(shared ? new X11Capture : new X11ImageCapture);
    X11Capture &grabber = *made;
    QVERIFY(grabber.init(request(QRect(0, 0, 320, 240), bareEffect())));
    grabber.capture();
    uint8_t *first = grabber.getData();
    // Lends the current frame as a reference-counted buffer with at least 54 bytes in front of the
    // pixels, as the next check shows.
    AVBufferRef *lent = grabber.refFrameBuffer(54);
    QVERIFY(lent);
    QVERIFY(lent->data <= first - 54);
    QVERIFY(!grabber.refFrameBuffer(54)); // already lent: the caller must copy
    // With the first frame still lent, the grab goes into a new segment, making two.
    grabber.capture();
    QVERIFY(grabber.getData() != first);
    QCOMPARE(grabber.segmentCount(), 2);
    av_buffer_unref(&lent);
    // Once the lent buffer is unreferenced its segment is reused, so five more grabs leave the
    // count at two.
    for (int i = 0; i < 5; ++i)
        grabber.capture();
    QCOMPARE(grabber.segmentCount(), 2);

    // A packet may outlive the grabber's session: its memory stays valid.
    lent = grabber.refFrameBuffer(54);
    QVERIFY(lent);
    const uint8_t *pixels = grabber.getData();
    const uint32_t topLeft = rgbOf(pixels, 320 * 4, 0, 0);
    grabber.release();
    QCOMPARE(hex(rgbOf(pixels, 320 * 4, 0, 0)), hex(topLeft));
    av_buffer_unref(&lent);
}

void X11CaptureTest::prepareBeforeTheStart()
{
    // During the countdown the grabber makes its segments and grabs into
    // each once, but never into a frame still lent to the queue, and it
    // stops as soon as the recording starts.
    X11Capture grabber;
    QVERIFY(grabber.init(request(QRect(0, 0, 320, 240), bareEffect())));
    grabber.capture();
    AVBufferRef *lent = grabber.refFrameBuffer(54);
    QVERIFY(lent);
    uint8_t *pixels = grabber.getData();
    const uint32_t sentinel = 0x00123456;
    // A sentinel in the lent frame; if prepare grabbed into that frame, the value would be
    // overwritten.
    std::memcpy(pixels, &sentinel, 4);

    int asked = 0;
    // The callback says whether to go on. It returns true twice and then false, so preparation
    // stops early.
    grabber.prepare([&] { return ++asked <= 2; });
    // A few, not the packet queue's least frames: more are made on demand.
    QCOMPARE(grabber.segmentsAtStart(), X11Capture::kSegmentsAtStart);
    QVERIFY2(grabber.segmentCount() < grabber.segmentsAtStart(),
        qPrintable(QString::number(grabber.segmentCount())));
    // Always true, so preparation runs to the full kSegmentsAtStart.
    grabber.prepare([] { return true; });
    QCOMPARE(grabber.segmentCount(), grabber.segmentsAtStart());
    uint32_t kept = 0;
    std::memcpy(&kept, pixels, 4);
    QCOMPARE(hex(kept), hex(sentinel));
    // Unreferencing gives the frame back, and the five grabs below then fit in the segments
    // already made.
    av_buffer_unref(&lent);

    // The frames after it are the screen's, in the segments made.
    for (int i = 0; i < 5; ++i)
        grabber.capture();
    QCOMPARE(grabber.segmentCount(), grabber.segmentsAtStart());
    checkBare(grabber, QPoint(0, 0), 320, 240);
}

void X11CaptureTest::shallowDisplayFailsInit()
{
    testsupport::XServer xvfb;
    // A separate server whose screen is 320 x 240 at depth 16.
    QVERIFY(xvfb.start(QStringLiteral("320x240x16")));

    const QByteArray previous = qgetenv("DISPLAY");
    // DISPLAY points at the new server only around init. It is restored and the server stopped
    // before any check, because a failed QVERIFY returns at once and would leave them in place.
    qputenv("DISPLAY", xvfb.display().toLatin1());
    log->clear();
    X11Capture grabber;
    const bool ok = grabber.init(request(QRect(0, 0, 100, 100), RecordMouseEffect()));
    qputenv("DISPLAY", previous);
    xvfb.terminate();
    xvfb.waitForFinished(5000);

    QVERIFY(!ok);
    QCOMPARE(grabber.getData(), nullptr);
    // The failed init must log exactly one bpp line, naming 16, and one unsupported-display line.
    QCOMPARE(log->matching(QStringLiteral("bpp: ")).size(), 1);
    QVERIFY(log->matching(QStringLiteral("bpp: "))[0].contains(QStringLiteral("16")));
    QCOMPARE(log->matching(QStringLiteral("unsupported display")).size(), 1);
    grabber.capture(); // harmless after a failed init
    grabber.release();
}

// A server without MIT-SHM (as a remote display is): the screen grabber made
// for it copies frames over the connection and still grabs the picture; the
// shared-memory grabber refuses such a display.
void X11CaptureTest::displayWithoutSharedMemory()
{
    testsupport::XServer xvfb;
    // Started with the MIT-SHM extension switched off.
    QVERIFY(xvfb.start(QStringLiteral("640x480x24"), { QStringLiteral("-extension"), QStringLiteral("MIT-SHM") }));
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", xvfb.display().toLatin1());
    log->clear();
    // A known picture: the root window painted one colour.
    Display *painter = XOpenDisplay(nullptr);
    QVERIFY(painter);
    XSetWindowBackground(painter, DefaultRootWindow(painter), 0x3366cc);
    XClearWindow(painter, DefaultRootWindow(painter));
    XSync(painter, False);
    // sharedMemoryUsable looks at the display named by DISPLAY when it is called, so it is false
    // here and true again at the end.
    QVERIFY(X11ImageCapture::sharedMemoryUsable() == false);
    // With shared memory unusable, the factory picks the image grabber.
    QCOMPARE(QByteArray(screenCaptureName()), QByteArray("x11 image"));
    std::unique_ptr<BaseCapture> grabber(createScreenCapture());
    const bool ok = grabber->init(request(QRect(0, 0, 640, 480), bareEffect()));
    // Nothing is checked until DISPLAY is restored; a failed init leaves frame null and ok false
    // for the checks below.
    if (ok)
        grabber->capture();
    int wrong = 0;
    const uint8_t *frame = ok ? grabber->getData() : nullptr;
    // Samples every seventh of the 307200 pixels, with i % 640 as x and i / 640 as y.
    for (int i = 0; frame && i < 640 * 480; i += 7)
        wrong += rgbOf(frame, 640 * 4, i % 640, i / 640) != 0x3366cc;
    XCloseDisplay(painter);
    grabber->release();
    X11Capture shm;
    // The shared-memory grabber must refuse this display and log the missing MIT-SHM extension
    // once.
    const bool shmOk = shm.init(request(QRect(0, 0, 64, 64), bareEffect()));
    shm.release();
    qputenv("DISPLAY", previous);

    QVERIFY(ok);
    QVERIFY(frame);
    QCOMPARE(wrong, 0);
    QVERIFY(!shmOk);
    QCOMPARE(log->matching(QStringLiteral("MIT-SHM extension missing")).size(), 1);
    // The test's own display does share memory.
    QVERIFY(X11ImageCapture::sharedMemoryUsable());
}

// Generates main, which runs the slots; the moc include is needed because the Q_OBJECT class is
// defined in this file.
QTEST_MAIN(X11CaptureTest)
#include "X11CaptureTest.moc"
