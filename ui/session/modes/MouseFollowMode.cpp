// Mouse follow: a fixed-size rectangle ("W*H" from its dialog) that the
// grabber moves with the pointer.
#include "ui/session/RecordModeRow.h"

#include "app/RecordMode.h"
#include "logger/Logger.h"
#include "platform/desktop/Desktop.h"
#include "platform/screen/ScreenGeometry.h"
#include "ui/mousefollow/MouseFollowRecordDialog.h"
#include "ui/session/ModeHost.h"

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

// The follow size is asked first. The rectangle needs the pointer's
// position, which a Wayland desktop gives only through its screen cast's
// cursor metadata.
void chooseFollow(ModeHost &host)
{
    if (!Desktop::pointerKnown()) {
        LOG_INFO() << "mouse follow not available in a Wayland session";
        host.showNotice(QStringLiteral("Wayland 桌面不提供鼠标位置，无法使用鼠标跟随录制!"));
        return;
    }
    MouseFollowRecordDialog dialog(host.hostWindow());
    QObject::connect(&dialog, &MouseFollowRecordDialog::setResolution, host.hostWindow(),
        [&host]() { host.enterMode(RecordModeMouseFollow); });
    dialog.exec();
}

QRect followCountdown(const ModeStartInput &)
{
    return ScreenGeometry::atLogical(QCursor::pos()).logical;
}

} // namespace

const RecordModeRow &mouseFollowMode()
{
    static const RecordModeRow row = [] {
        RecordModeRow r;
        r.mode = RecordModeMouseFollow;
        r.logName = "mouse follow";
        r.panelText = QStringLiteral("鼠标跟随录制");
        r.buttonName = "mouseFollowRecordBtn";
        r.buttonImage = QStringLiteral("mode-follow");
        r.underMore = true;
        r.choose = chooseFollow;
        r.source = ModeSource::Screen;
        r.screenInPicture = true;
        r.geometry = followGeometry;
        r.countdownScreen = followCountdown;
        return r;
    }();
    return row;
}
