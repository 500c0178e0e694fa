// Window: one window's own picture (XComposite on X11, the desktop's window
// cast on Wayland), at the window's size when the recording starts.
#include "ui/session/RecordModeSpec.h"

#include "app/RecordMode.h"
#include "logger/Logger.h"
#include "ui/RecordScreens.h"

namespace {

bool readWindow(const ModeStartInput &, ModeGeometryInput *out, QString *why)
{
    if (!RecordScreens::windowDeviceRect(&out->region)) {
        LOG_ERROR() << "window to record is gone";
        *why = QStringLiteral("录制的窗口已关闭，请重新选择窗口!");
        return false;
    }
    return true;
}

// The window's size at the start, made even for the encoder.
bool windowGeometry(const ModeGeometryInput &in, QSize *output, RecordArea *area)
{
    *output = QSize(qMax(2, in.region.width() & ~1), qMax(2, in.region.height() & ~1));
    area->x = in.region.left();
    area->y = in.region.top();
    area->width = output->width();
    area->height = output->height();
    return true;
}

QRect windowCountdown(const ModeStartInput &)
{
    return RecordScreens::windowCountdown();
}

} // namespace

const RecordModeSpec &windowMode()
{
    static const RecordModeSpec row = [] {
        RecordModeSpec r;
        r.mode = RecordModeWindow;
        r.logName = "window";
        r.panelText = QStringLiteral("窗口录制");
        r.source = ModeSource::Window;
        r.readSource = readWindow;
        r.geometry = windowGeometry;
        r.countdownScreen = windowCountdown;
        return r;
    }();
    return row;
}
