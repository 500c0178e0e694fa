/*
 * Puts a known picture on the X root window and moves and reads the pointer for the capture tests.
 * The constructor opens the default display and records its size. showPattern, movePointer and
 * pointer use that connection without checking it, so callers test isOpen first. The pixmap is
 * made on the first showPattern and reused, and the destructor puts the root background back and
 * frees the pixmap before closing the connection.
 */
#include "TestScreen.h"

#include <QProcess>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

TestScreen::TestScreen()
{
    display = XOpenDisplay(nullptr);
    if (display) {
        screenWidth = DisplayWidth(display, DefaultScreen(display));
        screenHeight = DisplayHeight(display, DefaultScreen(display));
    }
}

TestScreen::~TestScreen()
{
    if (display) {
        // Hand the next test the server's own root background again.
        if (pixmap) {
            XSetWindowBackgroundPixmap(display, DefaultRootWindow(display), None);
            XClearWindow(display, DefaultRootWindow(display));
            XFreePixmap(display, pixmap);
        }
        XCloseDisplay(display);
    }
}

uint32_t TestScreen::colourAt(int x, int y)
{
    // Integer division picks the block: (300, 180) gives block (2, 1), so r = 40, g = 32 and the
    // colour is 0x282060; on a 1920 x 1080 screen bx stays at most 15 and by at most 8, so no
    // channel wraps.
    const uint32_t bx = static_cast<uint32_t>(x / kBlock);
    const uint32_t by = static_cast<uint32_t>(y / kBlock);
    const uint32_t r = (16 * bx + 8) & 0xFF;
    const uint32_t g = (28 * by + 4) & 0xFF;
    const uint32_t b = 0x60;
    return (r << 16) | (g << 8) | b;
}

void TestScreen::showPattern()
{
    const Window root = DefaultRootWindow(display);
    const int depth = DefaultDepth(display, DefaultScreen(display));
    if (!pixmap)
        pixmap = XCreatePixmap(display, root, screenWidth, screenHeight, depth);
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    for (int y = 0; y < screenHeight; y += kBlock) {
        for (int x = 0; x < screenWidth; x += kBlock) {
            XSetForeground(display, gc, colourAt(x, y));
            XFillRectangle(display, pixmap, gc, x, y, kBlock, kBlock);
        }
    }
    XFreeGC(display, gc);
    // The colour is passed straight in as the pixel value when each block is filled.
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    // Waits until the server has painted, so a grab made next sees the pattern.
    XSync(display, False);
}

void TestScreen::movePointer(int x, int y)
{
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
}

QPoint TestScreen::pointer() const
{
    Window rootReturn = 0;
    Window child = 0;
    int rx = 0;
    int ry = 0;
    int wx = 0;
    int wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
    return QPoint(rx, ry);
}

bool TestScreen::xdotool(const QStringList &args)
{
    // QProcess::execute returns a negative code when the program cannot start or crashes, so those
    // also give false.
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}
