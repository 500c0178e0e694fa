// Region: the rectangle of the region frame, which its toolbar keeps current
// and which shows and drives the recording.
#include "ui/session/RecordModeRow.h"

#include "app/RecordMode.h"
#include "platform/screen/ScreenGeometry.h"
#include "ui/base/UiSupport.h"
#include "ui/region/AreasControlWeidget.h"
#include "ui/region/RegionSelector.h"
#include "ui/session/ModeHost.h"
#include "ui/RecordScreens.h"

namespace {

// Converts the region, which is kept in logical coordinates, into the device rectangle the grabber
// reads. Nothing here can fail, so why is left untouched and the result is always true.
bool readRegion(const ModeStartInput &in, ModeGeometryInput *out, QString *why)
{
    (void)why;
    out->region = RecordScreens::regionDeviceRect(in.regionLogical);
    return true;
}

// The output picture is the region itself, with no scaling. For example, a region at device (100,
// 50) of 800 × 600 gives an 800 × 600 output and an area at x 100, y 50.
bool regionGeometry(const ModeGeometryInput &in, QSize *output, RecordArea *area)
{
    *output = in.region.size();
    area->x = in.region.left();
    area->y = in.region.top();
    area->width = in.region.width();
    area->height = in.region.height();
    return true;
}

// The overlay hands over the dragged rectangle; the frame and its toolbar
// then show it, and the panel comes up.
void chooseRegion(ModeHost &host)
{
    host.setRecordMode(RecordModeRegion);
    auto *selector = new RegionSelector(host.hostWindow());
    QObject::connect(selector, &RegionSelector::selected, host.hostWindow(), [&host](QRect rect) {
        // A dragged rectangle below the minimum of 260 × 150 (through uiScale) is grown from its
        // top-left corner, which setWidth and setHeight keep in place. For example, a 100 × 400
        // drag becomes 260 × 400.
        if (rect.width() < uiScale(260))
            rect.setWidth(uiScale(260));
        if (rect.height() < uiScale(150))
            rect.setHeight(uiScale(150));
        host.setRecordMode(RecordModeRegion);
        AreasControlWeidget::instance()->showSelection(rect, host.recordPanel());
        host.showRecordPanel();
    });
    selector->start();
}

QRect regionCountdown(const ModeStartInput &in)
{
    // The countdown appears on the monitor that contains the region's centre point, even when the
    // region spans two monitors.
    return ScreenGeometry::atLogical(in.regionLogical.center()).logical;
}

} // namespace

const RecordModeRow &regionMode()
{
    static const RecordModeRow row = [] {
        RecordModeRow r;
        r.mode = RecordModeRegion;
        r.logName = "region";
        r.panelText = QStringLiteral("区域录制");
        r.buttonName = "regionBtn";
        r.buttonImage = QStringLiteral("mode-region");
        r.choose = chooseRegion;
        r.source = ModeSource::Screen;
        r.screenInPicture = true;
        r.regionToolbar = true;
        r.readSource = readRegion;
        r.geometry = regionGeometry;
        r.countdownScreen = regionCountdown;
        return r;
    }();
    return row;
}
