// What the X server says about our windows, for the window tests that run
// both on a bare X server and under a window manager with a tray
// (tests/on-desktop.sh): whether a window manager runs, whether a window is
// iconified, and which of two windows lies above the other.
#pragma once

#include <QWidget>

namespace desktop {

// True when run by tests/on-desktop.sh: a window manager and a tray must be there.
bool expected();
// A window manager owns the screen (_NET_SUPPORTING_WM_CHECK on the root).
bool windowManagerRunning();
// Iconified as the user sees it: WM_STATE Iconic under a window manager; on
// a bare server (no one to iconify) the state Qt asked for.
bool isIconified(QWidget *window);
// upper's top-level X window (its frame under a window manager) is stacked
// above lower's.
bool isStackedAbove(QWidget *upper, QWidget *lower);
// The same against any client's X window.
bool isStackedAbove(QWidget *upper, unsigned long lowerWindow);
// Where the X server has the window's top-left corner (Qt's own idea can lag
// behind a window manager's placing).
QPoint screenPosition(QWidget *window);
// The window is override-redirect (no window manager ever handles it).
bool bypassesWindowManager(QWidget *window);
// A window manager lists the window among its clients (_NET_CLIENT_LIST).
bool isManaged(QWidget *window);

} // namespace desktop
