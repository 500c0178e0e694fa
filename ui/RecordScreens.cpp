/*
 * Answers, at each start, which rectangle of the screen a recording reads and which monitor its
 * countdown appears on. Each function first asks Desktop whether screen casting goes through the
 * portal. If it does, the stream's rectangle or the cast window's size is used in place of the
 * geometry ScreenGeometry gives for the recordScreen setting. countdownScreen leaves the choice to
 * the mode's row and falls back to the primary monitor.
 */
#include "ui/RecordScreens.h"

#include "app/RecordWindow.h"
#include "logger/Logger.h"
#include "platform/desktop/Desktop.h"
#include "platform/screen/ScreenGeometry.h"
#include "ui/session/RecordModeRow.h"

namespace RecordScreens {

QRect fullScreenRect(const QString &choice, bool embedCursor)
{
    if (Desktop::capabilities().portalScreenCast) {
        // The desktop decides which monitor is shared; the setting does not apply.
        const QRect stream = Desktop::openScreenCast(embedCursor);
        LOG_DEBUG() << "screen cast monitor" << stream;
        return stream;
    }
    return ScreenGeometry::recordRect(choice);
}

QRect regionDeviceRect(const QRect &logical)
{
    if (logical.isEmpty())
        return QRect();
    if (Desktop::capabilities().portalScreenCast) {
        // The selector showed the stream's picture over the monitor's window
        // area, scaled to it; map back onto the stream.
        const QRect stream = Desktop::screenCastRect();
        if (!stream.isEmpty()) {
            const MonitorInfo monitor = Desktop::monitorShowing(stream);
            // Worked example: a stream 2560 wide shown over a monitor 1280 logical pixels wide
            // gives sx = 2, so a region 100 logical pixels from the monitor's left starts 200
            // pixels into the stream. The sizes are rounded and their lowest bit cleared.
            const qreal sx = qreal(stream.width()) / monitor.logical.width();
            const qreal sy = qreal(stream.height()) / monitor.logical.height();
            const QPoint offset = logical.topLeft() - monitor.logical.topLeft();
            return QRect(stream.x() + qRound(offset.x() * sx), stream.y() + qRound(offset.y() * sy),
                qRound(logical.width() * sx) & ~1, qRound(logical.height() * sy) & ~1);
        }
    }
    // With no portal, or with no stream rectangle known yet, the ordinary logical-to-device
    // mapping is used.
    QRect device = ScreenGeometry::toDevice(logical);
    // The encoder wants even sizes; the frame already gives them at 1x.
    device.setWidth(device.width() & ~1);
    device.setHeight(device.height() & ~1);
    return device;
}

bool windowDeviceRect(QRect *rect)
{
    if (!Desktop::capabilities().portalScreenCast)
        return Desktop::windowRect(RecordWindow::id(), rect);
    // On the portal path the stream holds only the cast window, so the rectangle is that window's
    // size at the origin; false when no window cast is open or it has no size.
    if (!Desktop::portalWindowOpen())
        return false;
    *rect = QRect(QPoint(0, 0), Desktop::portalWindowSize());
    return !rect->isEmpty();
}

QRect wholeScreenCountdown(const QString &choice)
{
    if (Desktop::capabilities().portalScreenCast)
        return Desktop::monitorShowing(Desktop::screenCastRect()).logical;
    return ScreenGeometry::recordMonitor(choice).logical;
}

QRect windowCountdown()
{
    QRect window;
    if (Desktop::windowRect(RecordWindow::id(), &window))
        return ScreenGeometry::atDevice(window.center()).logical;
    return ScreenGeometry::primary().logical;
}

QRect countdownScreen(int mode, const QString &choice, const QRect &region)
{
    const RecordModeRow *row = RecordModes::find(mode);
    // A mode with no row, or whose row gives no countdownScreen function, counts down on the
    // primary monitor.
    if (!row || !row->countdownScreen)
        return ScreenGeometry::primary().logical;
    ModeStartInput in;
    in.recordScreen = choice;
    in.regionLogical = region;
    return row->countdownScreen(in);
}

} // namespace RecordScreens
