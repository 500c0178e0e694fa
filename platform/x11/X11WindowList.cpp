/*
 * Answers the window picker on Qt's own X connection. windowAt() walks the root's children from
 * the top of the stack, picks the first viewable one holding the point, descends to its client and
 * returns the client's rectangle. windowRect() reports where a window is now. Both run under an
 * error trap.
 */
#include "platform/x11/X11WindowList.h"

// Qt headers first: Xlib defines macros (Bool, Status) that break them.
#include "platform/x11/X11ErrorTrap.h"

#include <QX11Info>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

bool hasWmState(Display *display, Window window)
{
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    // A zero-length read is enough: type is None when the window has no WM_STATE.
    const int status = XGetWindowProperty(
        display, window, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data);
    if (data)
        XFree(data);
    return status == Success && type != None;
}

// The client below a frame: the first window carrying WM_STATE, searched
// breadth first; 0 when there is none.
Window findClient(Display *display, Window top, int levels)
{
    if (hasWmState(display, top))
        return top;
    if (levels == 0)
        return 0;
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, top, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (hasWmState(display, children[i]))
            found = children[i];
    }
    for (unsigned int i = 0; i < count && !found; ++i)
        found = findClient(display, children[i], levels - 1);
    if (children)
        XFree(children);
    return found;
}

bool rootRect(Display *display, Window window, QRect *rect)
{
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display, window, &attributes))
        return false;
    int x = 0;
    int y = 0;
    Window child = 0;
    // The window's (0, 0) translated to root gives its position; the size is the inside, without
    // the border.
    if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child))
        return false;
    *rect = QRect(x, y, attributes.width, attributes.height);
    return true;
}

} // namespace

namespace X11WindowList {

uint64_t windowAt(const QPoint &devicePoint, const QSet<uint64_t> &skip, QRect *rect)
{
    Display *display = QX11Info::display();
    if (!display)
        return 0;
    X11ErrorTrap trap(display);
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, QX11Info::appRootWindow(), &root, &parent, &children, &count))
        return 0;
    uint64_t picked = 0;
    // Children come bottom first: walk from the top of the stack.
    for (int i = int(count) - 1; i >= 0 && !picked; --i) {
        const Window top = children[i];
        XWindowAttributes attributes {};
        // Unmapped and input-only windows show nothing to record.
        if (!XGetWindowAttributes(display, top, &attributes) || attributes.map_state != IsViewable
            || attributes.c_class == InputOnly)
            continue;
        // The border counts on both sides: an 800x600 frame with border 1 covers 802x602.
        const QRect outer(attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
            attributes.height + 2 * attributes.border_width);
        if (!outer.contains(devicePoint))
            continue;
        // A skipped frame does not stop the walk; the windows below it are still tried.
        if (skip.contains(top))
            continue;
        // Without a window manager there are no frames and no WM_STATE.
        Window client = findClient(display, top, 3);
        if (!client)
            client = top;
        if (skip.contains(client))
            continue;
        QRect clientRect;
        if (!rootRect(display, client, &clientRect))
            continue;
        picked = client;
        *rect = clientRect;
    }
    if (children)
        XFree(children);
    // Errors from windows that vanished during the walk have made their queries fail; here they
    // are collected and dropped.
    trap.sync();
    return picked;
}

bool windowRect(uint64_t window, QRect *rect)
{
    Display *display = QX11Info::display();
    if (!display || !window)
        return false;
    X11ErrorTrap trap(display);
    const bool ok = rootRect(display, Window(window), rect);
    // Both the query and the trap must be clean, so a window gone meanwhile gives false.
    return trap.sync() == 0 && ok;
}

} // namespace X11WindowList
