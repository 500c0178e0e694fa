/*
 * Answers the windows' desktop questions by checking the session type on each call. Each answer is
 * forwarded either to the X11 helpers or to one of two portal screen casts, one of a monitor and
 * one of a window. Both open paths follow the same order: open the cast, activate it briefly when
 * its size is still unknown, then pause it again. Click watching always goes to the mouse hook.
 */
#include "platform/desktop/Desktop.h"

#include "logger/Logger.h"
#include "platform/screen/ScreenGeometry.h"
#include "platform/wayland/PortalScreenCast.h"
#include "platform/wayland/PortalWindowSources.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/x11/MouseHook.h"
#include "platform/x11/X11WindowList.h"

namespace Desktop {

DesktopCapabilities capabilities()
{
    DesktopCapabilities caps;
    // On X11 the struct's defaults already describe the session.
    if (!isWaylandSession())
        return caps;
    caps.portalScreenCast = true;
    caps.clicksEverywhere = false;
    caps.monitorChoice = false;
    caps.keyGrabsEverywhere = false;
    return caps;
}

bool pointerKnown()
{
    // Short-circuits, so the portal is never queried over D-Bus on X11.
    return !isWaylandSession() || PortalScreenCast::offersCursorMetadata();
}

MonitorInfo monitorShowing(const QRect &stream)
{
    for (const MonitorInfo &monitor : ScreenGeometry::monitors()) {
        // Matches by top-left only. For example, a stream at (1920,0) selects the monitor whose
        // device rectangle starts at (1920,0).
        if (monitor.device.topLeft() == stream.topLeft())
            return monitor;
    }
    return ScreenGeometry::primary();
}

const char *sessionName()
{
    return isWaylandSession() ? "wayland" : "x11";
}

QRect openScreenCast(bool embedCursor)
{
    PortalScreenCast *cast = PortalScreenCast::instance();
    if (!cast->open(embedCursor))
        return QRect();
    QRect stream = cast->streamGeometry();
    if (stream.isEmpty()) {
        // Active only long enough to wait up to 1000 ms for one frame, then paused so nothing
        // streams between recordings.
        cast->setActive(true);
        cast->waitForFrame(1000);
        cast->setActive(false);
        stream = cast->streamGeometry();
    }
    if (stream.isEmpty()) {
        // A compositor sends frames on damage only, so a still screen may give
        // none for a while: take the monitor's size as Xwayland shows it.
        const MonitorInfo monitor = monitorShowing(stream);
        LOG_INFO() << "screen cast size unknown yet,monitor" << monitor.name << monitor.device;
        // Keeps the stream's top-left corner, which is (0,0) for a null rectangle, and takes the
        // monitor's size.
        stream = QRect(stream.topLeft(), monitor.device.size());
    }
    return stream;
}

QRect screenCastRect()
{
    if (!isWaylandSession())
        return QRect();
    return PortalScreenCast::instance()->streamGeometry();
}

QImage grabScreenCast(bool embedCursor)
{
    if (!isWaylandSession())
        return QImage();
    return PortalScreenCast::instance()->grabScreen(embedCursor);
}

bool offersWindowSources()
{
    return !isWaylandSession() || portalOffersWindowSources();
}

QSize pickPortalWindow(bool embedCursor, QString *why)
{
    PortalScreenCast *cast = PortalScreenCast::windowCast();
    // A new pick each time: the desktop's dialog lists the windows.
    cast->close();
    if (!cast->open(embedCursor)) {
        LOG_WARNING() << "no window picked through the portal";
        *why = QStringLiteral("未选择要录制的窗口!");
        return QSize();
    }
    cast->setActive(true);
    // The size comes with the first frame when the portal does not announce it.
    if (cast->streamGeometry().isEmpty())
        cast->waitForFrame(3000);
    cast->setActive(false);
    const QRect stream = cast->streamGeometry();
    if (stream.isEmpty()) {
        LOG_ERROR() << "window cast gave no picture";
        // Closed on failure so the next pick starts fresh; on success it stays open but paused.
        cast->close();
        *why = QStringLiteral("无法读取所选窗口的画面!");
        return QSize();
    }
    return stream.size();
}

bool portalWindowOpen()
{
    PortalScreenCast *cast = PortalScreenCast::windowCast();
    return cast->isOpen() && !cast->ended();
}

QSize portalWindowSize()
{
    return PortalScreenCast::windowCast()->streamGeometry().size();
}

uint64_t windowAt(const QPoint &devicePoint, const QSet<uint64_t> &skip, QRect *rect)
{
    // Not checked against the session type; X11WindowList answers in every session.
    return X11WindowList::windowAt(devicePoint, skip, rect);
}

bool windowRect(uint64_t window, QRect *rect)
{
    if (isWaylandSession())
        return false;
    return X11WindowList::windowRect(window, rect);
}

bool watchClicks()
{
    return MouseHook::install();
}

void stopWatchingClicks()
{
    MouseHook::remove();
}

} // namespace Desktop
