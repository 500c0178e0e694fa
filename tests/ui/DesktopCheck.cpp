/*
 * Answers test questions about windows by asking the X server directly over the display connection
 * Qt itself uses. Whether a window manager runs comes from _NET_SUPPORTING_WM_CHECK on the root,
 * iconification from WM_STATE, and management from _NET_CLIENT_LIST. Stacking is judged by
 * climbing each window to its top-level ancestor and comparing positions in the root's child list.
 * Queries about state Qt may just have changed call XSync first, so Qt's queued requests reach the
 * server before the question is asked.
 */
#include "DesktopCheck.h"

#include <QX11Info>
#include <QtGlobal>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace desktop {

namespace {

// Sharing Qt's connection is what lets XSync flush the requests Qt made for its own windows.
Display *display()
{
    return QX11Info::display();
}

// The child of the root that holds window (the window itself, or the frame a
// window manager put it in).
Window topOf(Window window)
{
    Window current = window;
    for (;;) {
        Window root = 0, parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        // A failed query yields 0, which matches no child of the root, so isStackedAbove then
        // answers false.
        if (!XQueryTree(display(), current, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        // parent 0 covers being handed the root itself.
        if (parent == root || parent == 0)
            return current;
        current = parent;
    }
}

// The first 32-bit item of a property, or -1 when the atom was never interned, or the property is
// absent, empty or not 32-bit.
long cardinalProperty(Window window, const char *name)
{
    const Atom atom = XInternAtom(display(), name, True);
    if (atom == None)
        return -1;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, rest = 0;
    unsigned char *data = nullptr;
    long value = -1;
    if (XGetWindowProperty(display(), window, atom, 0, 1, False, AnyPropertyType, &type, &format, &items, &rest,
                           &data) == Success &&
        data && items > 0 && format == 32)
        value = *reinterpret_cast<long *>(data);
    if (data)
        XFree(data);
    return value;
}

} // namespace

bool expected()
{
    // Only exactly 1 counts; an unset or non-numeric variable reads as 0.
    return qEnvironmentVariableIntValue("VANTOREC_DESKTOP") == 1;
}

bool windowManagerRunning()
{
    return cardinalProperty(DefaultRootWindow(display()), "_NET_SUPPORTING_WM_CHECK") > 0;
}

bool isIconified(QWidget *window)
{
    // With no window manager nobody writes WM_STATE, so the property would never say Iconic.
    if (!windowManagerRunning())
        return window->isMinimized();
    // The window manager may update WM_STATE after this returns, so callers poll.
    XSync(display(), False);
    return cardinalProperty(window->winId(), "WM_STATE") == IconicState;
}

bool isStackedAbove(QWidget *upper, QWidget *lower)
{
    return isStackedAbove(upper, lower->winId());
}

bool isStackedAbove(QWidget *upper, unsigned long lowerWindow)
{
    XSync(display(), False);
    // Under a window manager the root's children are frames, so frames are compared, not the
    // client windows.
    const Window up = topOf(upper->winId());
    const Window low = topOf(lowerWindow);
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &children, &count))
        return false;
    // Bottom first.
    int upIndex = -1, lowIndex = -1;
    for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == up)
            upIndex = int(i);
        if (children[i] == low)
            lowIndex = int(i);
    }
    if (children)
        XFree(children);
    // Example: children [a, low, up] gives upIndex 2 > lowIndex 1, so true; a window absent from
    // the list gives false.
    return upIndex >= 0 && lowIndex >= 0 && upIndex > lowIndex;
}

QPoint screenPosition(QWidget *window)
{
    XSync(display(), False);
    int x = 0, y = 0;
    Window child = 0;
    // Translating the window's (0,0) into root coordinates includes any frame offset.
    XTranslateCoordinates(display(), window->winId(), DefaultRootWindow(display()), 0, 0, &x, &y, &child);
    return QPoint(x, y);
}

bool bypassesWindowManager(QWidget *window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display(), window->winId(), &attributes))
        return true;
    return attributes.override_redirect;
}

bool isManaged(QWidget *window)
{
    XSync(display(), False);
    const Atom atom = XInternAtom(display(), "_NET_CLIENT_LIST", True);
    if (atom == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, rest = 0;
    unsigned char *data = nullptr;
    bool found = false;
    // The length counts 32-bit units, so a client list longer than 4096 entries is cut there.
    if (XGetWindowProperty(display(), DefaultRootWindow(display()), atom, 0, 4096, False, XA_WINDOW, &type,
                           &format, &items, &rest, &data) == Success && data && format == 32) {
        const auto *ids = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < items; ++i)
            found = found || ids[i] == window->winId();
    }
    if (data)
        XFree(data);
    return found;
}

} // namespace desktop
