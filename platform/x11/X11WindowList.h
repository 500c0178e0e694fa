// Top-level windows of the X11 desktop for the window picker: which
// application window lies under a point, and where a window is now. Window
// managers put each application window (the client, which carries WM_STATE)
// inside a frame of their own; the client is what is recorded, without the
// title bar.
//
// GUI thread only (uses Qt's X connection).
#pragma once

#include <QRect>
#include <QSet>
#include <cstdint>

namespace X11WindowList {

// The topmost viewable application window under `devicePoint` (root
// coordinates), skipping the windows in `skip` (and frames holding them);
// 0 when none. *rect receives its rectangle in root coordinates.
uint64_t windowAt(const QPoint &devicePoint, const QSet<uint64_t> &skip, QRect *rect);
// The window's rectangle in root coordinates now; false when it is gone.
bool windowRect(uint64_t window, QRect *rect);

} // namespace X11WindowList
