// Mouse follow: a fixed-size rectangle ("W*H" from its dialog) that the
// grabber moves with the pointer.
#include "ui/session/RecordModeSpec.h"

#include "app/RecordMode.h"
#include "platform/screen/ScreenGeometry.h"

#include <QCursor>
#include <QStringList>

namespace {

bool followGeometry(const ModeGeometryInput &in, QSize *output, RecordArea *area)
{
    const QStringList parts = in.mouseFollowResolution.split(QLatin1Char('*'));
    const int w = parts.value(0).trimmed().toInt();
    const int h = parts.value(1).trimmed().toInt();
    *output = QSize(w, h);
    area->width = w;
    area->height = h;
    return true;
}

QRect followCountdown(const ModeStartInput &)
{
    return ScreenGeometry::atLogical(QCursor::pos()).logical;
}

} // namespace

const RecordModeSpec &mouseFollowMode()
{
    static const RecordModeSpec row = [] {
        RecordModeSpec r;
        r.mode = RecordModeMouseFollow;
        r.logName = "mouse follow";
        r.panelText = QStringLiteral("鼠标跟随录制");
        r.source = ModeSource::Screen;
        r.screenInPicture = true;
        r.geometry = followGeometry;
        r.countdownScreen = followCountdown;
        return r;
    }();
    return row;
}
