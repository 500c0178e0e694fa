// Which windowing system the program runs in.
#pragma once

// True in a Wayland session (XDG_SESSION_TYPE=wayland or WAYLAND_DISPLAY set).
// The program's windows then run on Xwayland, and the screen is read through
// the desktop's ScreenCast portal, since an X11 grab of Xwayland sees no
// Wayland window.
bool isWaylandSession();
