/*
 * Builds the selection overlays and ties them together. In a screen-cast session `start` makes one
 * default overlay. Otherwise it takes a picture of every monitor before creating any overlay, then
 * makes one overlay per monitor whose picture is not null; only the overlay on the monitor under
 * the cursor takes the keyboard. Each overlay's `selected` is forwarded, its `closing` closes the
 * others, and the selector deletes itself once no tracked overlay is left.
 */
#include "ui/region/RegionSelector.h"

#include "logger/Logger.h"
#include "platform/screen/ScreenGeometry.h"
#include "platform/desktop/Desktop.h"
#include "ui/region/SelectedAreasWidget.h"

#include <QCursor>

RegionSelector::RegionSelector(QObject *parent)
    : QObject(parent)
{
}

void RegionSelector::start()
{
    QList<SelectedAreasWidget *> created;
    if (Desktop::capabilities().portalScreenCast) {
        created.append(new SelectedAreasWidget);
    } else {
        // All pictures first, so no overlay shows in another's picture.
        const QList<MonitorInfo> monitors = ScreenGeometry::monitors();
        QList<QPixmap> pictures;
        for (const MonitorInfo &monitor : monitors)
            pictures.append(SelectedAreasWidget::monitorPicture(monitor));
        // Monitors are matched to the cursor by name, so this is compared with each monitor's name
        // below.
        const QString underCursor = ScreenGeometry::atLogical(QCursor::pos()).name;
        for (int i = 0; i < monitors.size(); ++i) {
            if (pictures[i].isNull())
                continue;
            created.append(
                new SelectedAreasWidget(monitors[i].screen, pictures[i], monitors[i].name == underCursor));
        }
        // If every picture failed, a default overlay still lets the user select.
        if (created.isEmpty())
            created.append(new SelectedAreasWidget);
    }
    for (SelectedAreasWidget *overlay : created) {
        shown.append(overlay);
        connect(overlay, &SelectedAreasWidget::selected, this, &RegionSelector::selected);
        connect(overlay, &SelectedAreasWidget::closing, this, &RegionSelector::closeAll);
        // The `QPointer` entries become null as overlays are destroyed, and the selector deletes
        // itself once no live overlay remains.
        connect(overlay, &QObject::destroyed, this, [this]() {
            for (const auto &o : shown) {
                if (o)
                    return;
            }
            deleteLater();
        });
    }
    LOG_DEBUG() << "region selection on" << created.size() << "monitors";
    for (SelectedAreasWidget *overlay : created)
        overlay->show();
}

// Returns only the overlays that have not been destroyed yet.
QList<SelectedAreasWidget *> RegionSelector::overlays() const
{
    QList<SelectedAreasWidget *> list;
    for (const auto &o : shown) {
        if (o)
            list.append(o);
    }
    return list;
}

void RegionSelector::closeAll()
{
    // The sender is skipped because it is already closing, and hidden overlays are skipped as
    // well.
    QObject *closing = sender();
    for (const auto &o : shown) {
        if (o && o != closing && o->isVisible())
            o->close();
    }
}
