#include "ui/RecordScreens.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "app/RecordWindow.h"
#include "logger/Logger.h"
#include "platform/screen/ScreenGeometry.h"
#include "platform/wayland/PortalScreenCast.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/x11/X11WindowList.h"

#include <QCursor>

namespace RecordScreens {

namespace {

// The Qt screen (an Xwayland output) showing the cast's monitor: the one at
// the stream's position, else the primary.
MonitorInfo castMonitor(const QRect &stream)
{
    for (const MonitorInfo &monitor : ScreenGeometry::monitors()) {
        if (monitor.device.topLeft() == stream.topLeft())
            return monitor;
    }
    return ScreenGeometry::primary();
}

QRect castRect()
{
    PortalScreenCast *cast = PortalScreenCast::instance();
    if (!cast->open(ProjectSettings::instance()->getIsDrawCursor()))
        return QRect();
    QRect stream = cast->streamGeometry();
    if (stream.isEmpty()) {
        cast->setActive(true);
        cast->waitForFrame(1000);
        cast->setActive(false);
        stream = cast->streamGeometry();
    }
    if (stream.isEmpty()) {
        // A compositor sends frames on damage only, so a still screen may give
        // none for a while: take the monitor's size as Xwayland shows it.
        const MonitorInfo monitor = castMonitor(stream);
        LOG_INFO() << "screen cast size unknown yet,monitor" << monitor.name << monitor.device;
        stream = QRect(stream.topLeft(), monitor.device.size());
    }
    return stream;
}

} // namespace

QRect fullScreenRect(const QString &choice)
{
    if (isWaylandSession()) {
        // The desktop decides which monitor is shared; the setting does not apply.
        const QRect stream = castRect();
        LOG_DEBUG() << "screen cast monitor" << stream;
        return stream;
    }
    return ScreenGeometry::recordRect(choice);
}

QRect regionDeviceRect(const QRect &logical)
{
    if (logical.isEmpty())
        return QRect();
    if (isWaylandSession()) {
        // The selector showed the stream's picture over the monitor's window
        // area, scaled to it; map back onto the stream.
        const QRect stream = PortalScreenCast::instance()->streamGeometry();
        if (!stream.isEmpty()) {
            const MonitorInfo monitor = castMonitor(stream);
            const qreal sx = qreal(stream.width()) / monitor.logical.width();
            const qreal sy = qreal(stream.height()) / monitor.logical.height();
            const QPoint offset = logical.topLeft() - monitor.logical.topLeft();
            return QRect(stream.x() + qRound(offset.x() * sx), stream.y() + qRound(offset.y() * sy),
                qRound(logical.width() * sx) & ~1, qRound(logical.height() * sy) & ~1);
        }
    }
    QRect device = ScreenGeometry::toDevice(logical);
    // The encoder wants even sizes; the frame already gives them at 1x.
    device.setWidth(device.width() & ~1);
    device.setHeight(device.height() & ~1);
    return device;
}

bool windowDeviceRect(QRect *rect)
{
    if (!isWaylandSession())
        return X11WindowList::windowRect(RecordWindow::id(), rect);
    PortalScreenCast *cast = PortalScreenCast::windowCast();
    if (!cast->isOpen() || cast->ended())
        return false;
    *rect = QRect(QPoint(0, 0), cast->streamGeometry().size());
    return !rect->isEmpty();
}

QRect countdownScreen(int mode, const QString &choice, const QRect &region)
{
    switch (mode) {
    case RecordModeFullScreen:
    case RecordModeGame:
        if (isWaylandSession())
            return castMonitor(PortalScreenCast::instance()->streamGeometry()).logical;
        return ScreenGeometry::recordMonitor(choice).logical;
    case RecordModeRegion:
        return ScreenGeometry::atLogical(region.center()).logical;
    case RecordModeMouseFollow:
        return ScreenGeometry::atLogical(QCursor::pos()).logical;
    case RecordModeWindow: {
        QRect window;
        if (!isWaylandSession() && X11WindowList::windowRect(RecordWindow::id(), &window))
            return ScreenGeometry::atDevice(window.center()).logical;
        return ScreenGeometry::primary().logical;
    }
    default:
        return ScreenGeometry::primary().logical;
    }
}

} // namespace RecordScreens
