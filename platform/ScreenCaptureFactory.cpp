// Picks the screen grabber for the session the program runs in. Every grabber
// takes its click circles' clicks from the XInput2 mouse hook (on Xwayland in
// a Wayland session).
#include "engine/video/BaseCapture.h"
#include "platform/wayland/PortalCapture.h"
#include "platform/wayland/PortalWindowCapture.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11CursorInput.h"
#include "platform/x11/X11WindowCapture.h"

BaseCapture *createScreenCapture()
{
    if (isWaylandSession())
        return new PortalCapture(takeHookClicks);
    return new X11Capture();
}

BaseCapture *createWindowCapture()
{
    if (isWaylandSession())
        return new PortalWindowCapture(takeHookClicks);
    return new X11WindowCapture();
}

const char *screenCaptureName()
{
    return isWaylandSession() ? "wayland portal" : "x11 shm";
}
