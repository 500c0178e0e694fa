// Picks the screen grabber for the session the program runs in.
#include "engine/video/BaseCapture.h"
#include "platform/wayland/PortalCapture.h"
#include "platform/wayland/PortalWindowCapture.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11WindowCapture.h"

BaseCapture *createScreenCapture()
{
    if (isWaylandSession())
        return new PortalCapture();
    return new X11Capture();
}

BaseCapture *createWindowCapture()
{
    if (isWaylandSession())
        return new PortalWindowCapture();
    return new X11WindowCapture();
}

const char *screenCaptureName()
{
    return isWaylandSession() ? "wayland portal" : "x11 shm";
}
