/*
 * Builds a MonitorInfo for each Qt screen and converts logical rectangles to device pixels.
 * Lookups by name or point start from the primary monitor, so they return something even when
 * nothing matches. Without a QGuiApplication no screen is queried: the list is empty and lookups
 * return a default MonitorInfo.
 */
#include "platform/screen/ScreenGeometry.h"

#include "logger/Logger.h"

#include <QGuiApplication>
#include <QScreen>

#include <climits>

namespace ScreenGeometry {

const char *const kAllScreens = "*";

namespace {

MonitorInfo describe(QScreen *screen, QScreen *primaryScreen)
{
    MonitorInfo info;
    info.screen = screen;
    info.name = screen->name();
    info.logical = screen->geometry();
    info.ratio = screen->devicePixelRatio();
    // Only the size is scaled; the top-left stays as Qt gives it. A 1920x1080 logical screen at
    // (1920,0) with ratio 2 becomes (1920,0) 3840x2160.
    info.device = QRect(info.logical.topLeft(),
        QSize(qRound(info.logical.width() * info.ratio), qRound(info.logical.height() * info.ratio)));
    info.primary = screen == primaryScreen;
    info.available = toDevice(screen->availableGeometry(), info);
    return info;
}

// Steps outside the rectangle along x plus along y, zero inside. right() is left + width - 1, so
// both edges count as inside: for x 0..1919, x = 2000 gives dx = 81.
int distanceTo(const QRect &rect, const QPoint &point)
{
    const int dx = qMax(0, qMax(rect.left() - point.x(), point.x() - rect.right()));
    const int dy = qMax(0, qMax(rect.top() - point.y(), point.y() - rect.bottom()));
    return dx + dy;
}

template <typename Rect> MonitorInfo nearest(const QPoint &point, Rect rectOf)
{
    // With no monitors the primary is returned as is. The strict < keeps the first of equally near
    // monitors in Qt's screen order.
    MonitorInfo best = primary();
    int bestDistance = INT_MAX;
    for (const MonitorInfo &monitor : monitors()) {
        const int distance = distanceTo(rectOf(monitor), point);
        if (distance < bestDistance) {
            best = monitor;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

QList<MonitorInfo> monitors()
{
    QList<MonitorInfo> list;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return list;
    QScreen *primaryScreen = QGuiApplication::primaryScreen();
    for (QScreen *screen : QGuiApplication::screens())
        list.append(describe(screen, primaryScreen));
    return list;
}

MonitorInfo primary()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return MonitorInfo();
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? describe(screen, screen) : MonitorInfo();
}

MonitorInfo byName(const QString &name, bool *found)
{
    // An empty name counts as found without any search.
    if (found)
        *found = name.isEmpty();
    if (!name.isEmpty()) {
        for (const MonitorInfo &monitor : monitors()) {
            if (monitor.name == name) {
                if (found)
                    *found = true;
                return monitor;
            }
        }
    }
    return primary();
}

MonitorInfo atLogical(const QPoint &point)
{
    return nearest(point, [](const MonitorInfo &m) { return m.logical; });
}

MonitorInfo atDevice(const QPoint &point)
{
    return nearest(point, [](const MonitorInfo &m) { return m.device; });
}

QRect desktopDevice()
{
    // A null QRect joined with a rectangle gives that rectangle, so with no monitors the result
    // stays null.
    QRect all;
    for (const MonitorInfo &monitor : monitors())
        all |= monitor.device;
    return all;
}

QRect toDevice(const QRect &logical, const MonitorInfo &monitor)
{
    const QPoint origin = monitor.logical.topLeft();
    const qreal r = monitor.ratio;
    // Origin (1920,0), ratio 2, logical (2020,100) 200x100: the offset (100,100) doubles to
    // (200,200), giving (2120,200) 400x200.
    const QPointF topLeft = QPointF(logical.topLeft() - origin) * r;
    return QRect(origin + QPoint(qRound(topLeft.x()), qRound(topLeft.y())),
        QSize(qRound(logical.width() * r), qRound(logical.height() * r)));
}

QRect toDevice(const QRect &logical)
{
    // A rectangle that spans two monitors is scaled entirely by the ratio of the monitor holding
    // its centre.
    return toDevice(logical, atLogical(logical.center()));
}

MonitorInfo recordMonitor(const QString &choice)
{
    if (choice == QLatin1String(kAllScreens))
        return primary();
    bool found = false;
    const MonitorInfo monitor = byName(choice, &found);
    // An empty choice sets found to true, so only an unknown non-empty name is logged.
    if (!found)
        LOG_WARNING() << "record screen" << choice << "not found,primary used:" << monitor.name;
    return monitor;
}

QRect recordRect(const QString &choice)
{
    if (choice == QLatin1String(kAllScreens))
        return desktopDevice();
    return recordMonitor(choice).device;
}

QString label(const MonitorInfo &monitor)
{
    // The size shown is in device pixels, not Qt's logical size.
    QString text = QStringLiteral("%1 %2×%3")
                       .arg(monitor.name)
                       .arg(monitor.device.width())
                       .arg(monitor.device.height());
    if (monitor.primary)
        text += QStringLiteral("（主屏幕）");
    return text;
}

} // namespace ScreenGeometry
