// The monitors of the desktop as the recorder sees them, asked afresh at every
// call, so a resolution change or a monitor plugged in since the last
// recording is taken into account.
//
// Two coordinate systems meet here. Qt places windows in logical pixels: with
// high-DPI scaling (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS) a 3840x2160
// monitor at 200 % is 1920x1080 to Qt. Grabbers read device pixels of the
// virtual desktop (the X11 root, or the portal's stream). Qt 5 keeps a
// screen's top-left corner in device pixels and scales sizes and offsets
// within the screen, so a logical point p on a screen with origin o and
// ratio r lies at o + (p - o) * r in device pixels.
//
// GUI thread only.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QScreen;

struct MonitorInfo
{
    QString name; // as the desktop names the output, e.g. "DP-1"
    QRect logical; // Qt's geometry, logical pixels
    QRect device; // device pixels of the virtual desktop
    QRect available; // the work area (panels left out), device pixels
    qreal ratio = 1.0; // device pixels per logical pixel
    bool primary = false;
    QScreen *screen = nullptr;
};

namespace ScreenGeometry {

// The value of the recordScreen setting that records the whole desktop.
extern const char *const kAllScreens;

QList<MonitorInfo> monitors();
MonitorInfo primary();
// The monitor with this name; the primary when the name is empty. An unknown
// name gives the primary too, with *found set to false.
MonitorInfo byName(const QString &name, bool *found = nullptr);
// The monitor holding a logical point (the nearest one when none does).
MonitorInfo atLogical(const QPoint &point);
// The monitor holding a device-pixel point (the nearest one when none does).
MonitorInfo atDevice(const QPoint &point);
// Every monitor together, in device pixels.
QRect desktopDevice();

// A logical rectangle on `monitor` in device pixels.
QRect toDevice(const QRect &logical, const MonitorInfo &monitor);
// A logical rectangle in device pixels, on the monitor holding its centre.
QRect toDevice(const QRect &logical);

// What full-screen recording reads with the recordScreen setting `choice`:
// the named monitor, the primary for an empty or unknown name (logged once
// per call), or the whole desktop for kAllScreens. Device pixels.
QRect recordRect(const QString &choice);
// The monitor the countdown goes on for that choice.
MonitorInfo recordMonitor(const QString &choice);

// "DP-1 2560×1440（主屏幕）": the entry of the settings' monitor list.
QString label(const MonitorInfo &monitor);

} // namespace ScreenGeometry
