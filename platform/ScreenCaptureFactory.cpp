// Picks the screen grabber for the session the program runs in (on X11,
// shared memory with the server where the display allows it). Every grabber
// takes its click circles' clicks from the XInput2 mouse hook (on Xwayland in
// a Wayland session).
#include "engine/video/BaseCapture.h"
#include "platform/wayland/PortalCapture.h"
#include "platform/wayland/PortalWindowCapture.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11CursorInput.h"
#include "platform/x11/X11ImageCapture.h"
#include "platform/x11/X11WindowCapture.h"

BaseCapture *createScreenCapture()
{
    if (isWaylandSession())
        return new PortalCapture(takeHookClicks);
    if (!X11ImageCapture::sharedMemoryUsable())
        return new X11ImageCapture();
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
    if (isWaylandSession())
        return "wayland portal";
    return X11ImageCapture::sharedMemoryUsable() ? "x11 shm" : "x11 image";
}
