// What the desktop the program runs on can do, and the desktop services the
// windows need from it, so that no widget has to know whether it runs on X11
// or on a Wayland desktop through its portals.
//
// On X11 the program grabs the screen itself, picks windows under the
// pointer and hears every click. On Wayland the screen comes from the
// ScreenCast portal (one cast of a monitor, one of a window, both kept open
// between recordings), the desktop's own dialog picks what is shared, and the
// pointer is known only where the cast carries it as metadata.
//
// Threads: GUI thread only.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSet>

#include "platform/screen/ScreenGeometry.h"

#include <cstdint>

struct DesktopCapabilities
{
    // The screen is read through the ScreenCast portal; our windows run on
    // Xwayland, whose root window shows no Wayland window.
    bool portalScreenCast = false;
    // Clicks anywhere on the desktop are heard (the click circles); on
    // Wayland only those on X11 windows.
    bool clicksEverywhere = true;
    // The user picks the monitor to record in the settings; on Wayland the
    // desktop's sharing dialog decides.
    bool monitorChoice = true;
    // Global hotkeys are X11 key grabs in force everywhere; on Wayland they
    // need the GlobalShortcuts portal, or work only while we have the focus.
    bool keyGrabsEverywhere = true;
};

namespace Desktop {

// Read when asked: the session type comes from the environment.
DesktopCapabilities capabilities();
// The pointer's position is known during a recording (mouse follow, the
// highlight): always on X11, on Wayland where the screen cast carries the
// cursor as metadata (asks the portal over D-Bus).
bool pointerKnown();
// "x11" or "wayland", for the log.
const char *sessionName();

// ---- the monitor being recorded through the portal (Wayland) ----
// Opens (or reuses) the cast of a monitor and returns its rectangle in device
// pixels; empty when the user cancelled or the desktop refused. A still
// screen may send no frame for a while: the monitor's size is taken then.
QRect openScreenCast(bool embedCursor);
// The open cast's rectangle as its frames show it (empty when none).
QRect screenCastRect();
// The Qt screen (an Xwayland output) showing a cast of `stream`'s
// rectangle: the one at its position, else the primary.
MonitorInfo monitorShowing(const QRect &stream);
// One picture of the shared monitor (the region selector's background);
// null when none can be had.
QImage grabScreenCast(bool embedCursor);

// ---- windows ----
// Whether single windows can be recorded at all on this desktop.
bool offersWindowSources();
// Asks the desktop's own dialog for a window to record (Wayland) and keeps
// its cast open, paused, for the recording. Returns the window picture's
// size; empty with *why set to the user's message when nothing was picked.
QSize pickPortalWindow(bool embedCursor, QString *why);
// The portal window cast is open and its window still there.
bool portalWindowOpen();
// Size of the portal window cast's picture.
QSize portalWindowSize();
// The top-level window under a device-pixel point (X11), skipping `skip`;
// 0 when none. *rect gets its frame in device pixels.
uint64_t windowAt(const QPoint &devicePoint, const QSet<uint64_t> &skip, QRect *rect);
// The window's frame in device pixels (X11); false when it is gone.
bool windowRect(uint64_t window, QRect *rect);

// ---- clicks ----
// Starts hearing clicks for the click circles; true when it listens.
bool watchClicks();
void stopWatchingClicks();

} // namespace Desktop
