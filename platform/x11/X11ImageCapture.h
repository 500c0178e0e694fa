// Screen grabber for X11 displays where shared memory with the server is not
// available: a remote display (ssh -X, many VNC and X2Go servers) or a server
// started without MIT-SHM. The same grabs as X11Capture (rectangle, mouse
// follow, cursor and effects, lent frames), but each frame is copied over the
// X connection (XGetImage) into plain memory. Slower, so it is used only
// where MIT-SHM cannot be.
//
// Threads: as X11Capture.
#pragma once

#include "platform/x11/X11Capture.h"

class X11ImageCapture : public X11Capture
{
public:
    X11ImageCapture() { sharedMemory = false; }

    // Whether the display in DISPLAY lets this process share memory with the
    // server: the extension is there and a segment can be attached (a remote
    // server reports the extension but refuses the attach). Asked once per
    // process and display.
    static bool sharedMemoryUsable();
};
