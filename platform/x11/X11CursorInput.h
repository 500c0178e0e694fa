// What X11 hands the cursor painter: the XFixes cursor shape and the clicks
// the mouse hook (XInput2) has seen. Also used by the Wayland grabbers, whose
// clicks come from the same hook on Xwayland.
//
// Threads: both are called on the frame pacing thread; the click flags may be
// set from the hook's thread meanwhile (MouseHook.h).
#pragma once

#include "engine/video/CursorPainter.h"

// Gives `painter` the shape of an XFixesCursorImage (passed as void* so that
// callers need no Xlib here): premultiplied ARGB, its hotspot and serial,
// converted only when the serial is new. True when a shape is there to draw;
// an empty image leaves the painter's shape alone and returns false.
bool takeXFixesCursor(CursorPainter &painter, void *xfixesCursorImage);

// The clicks since the last call, read and cleared from the mouse hook's
// flags: the click source of every grabber.
MouseClicks takeHookClicks();
