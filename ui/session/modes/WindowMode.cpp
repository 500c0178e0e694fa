// Window: one window's own picture (XComposite on X11, the desktop's window
// cast on Wayland), at the window's size when the recording starts.
#include "ui/session/RecordModeRow.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "app/RecordWindow.h"
#include "logger/Logger.h"
#include "platform/desktop/Desktop.h"
#include "ui/RecordScreens.h"
#include "ui/session/ModeHost.h"
#include "ui/window/WindowPicker.h"

#include <QWidget>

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

// A Wayland desktop hands out single windows only through its ScreenCast
// portal, where the desktop's own dialog picks the window; not every portal
// backend offers them. The cast opens now, so that the window's size is known
// for the panel and the file; it stays open, paused, until the recording.
void pickPortalWindow(ModeHost &host)
{
    const bool offered = Desktop::offersWindowSources();
    LOG_INFO() << "window recording in a Wayland session,portal window sources:" << offered;
    if (!offered) {
        host.showNotice(QStringLiteral("此 Wayland 桌面的录屏接口不提供窗口来源，无法使用窗口录制!"));
        return;
    }
    QString why;
    const QSize picked = Desktop::pickPortalWindow(ProjectSettings::instance()->getIsDrawCursor(), &why);
    if (picked.isEmpty()) {
        host.showNotice(why);
        return;
    }
    LOG_DEBUG() << "record window through the portal" << picked;
    // No X11 window behind it; the id only marks a window as chosen.
    RecordWindow::setId(1);
    host.enterMode(RecordModeWindow);
}

// On X11 our own picker outlines the window under the pointer; the main
// window steps out of the way meanwhile.
void chooseWindow(ModeHost &host)
{
    if (Desktop::capabilities().portalScreenCast) {
        pickPortalWindow(host);
        return;
    }
    QWidget *window = host.hostWindow();
    window->showMinimized();
    auto *picker = new WindowPicker(window);
    QObject::connect(picker, &WindowPicker::picked, window, [&host, window](quint64 id, QRect deviceRect) {
        LOG_DEBUG() << "record window" << Qt::hex << id << Qt::dec << deviceRect;
        RecordWindow::setId(id);
        host.setRecordMode(RecordModeWindow);
        window->showNormal();
        host.showRecordPanel();
    });
    QObject::connect(picker, &WindowPicker::cancelled, window, [window]() { window->showNormal(); });
    picker->start();
}

QRect windowCountdown(const ModeStartInput &)
{
    return RecordScreens::windowCountdown();
}

} // namespace

const RecordModeRow &windowMode()
{
    static const RecordModeRow row = [] {
        RecordModeRow r;
        r.mode = RecordModeWindow;
        r.logName = "window";
        r.panelText = QStringLiteral("窗口录制");
        r.buttonName = "windowRecordBtn";
        r.buttonImage = QStringLiteral("mode-window");
        r.underMore = true;
        r.choose = chooseWindow;
        r.source = ModeSource::Window;
        r.readSource = readWindow;
        r.geometry = windowGeometry;
        r.countdownScreen = windowCountdown;
        return r;
    }();
    return row;
}
