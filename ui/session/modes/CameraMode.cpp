// Camera: the chosen camera's picture; the screen is not recorded, so the
// program's window comes back while it records.
#include "ui/session/RecordModeRow.h"

#include "app/RecordMode.h"
#include "ui/camera/CameraConfigWidget.h"
#include "ui/session/ModeHost.h"

#include <QCameraInfo>
#include <QWidget>

namespace {

// The camera is picked in its own small window first.
void chooseCamera(ModeHost &host)
{
    if (QCameraInfo::availableCameras().isEmpty()) {
        host.showNotice(QStringLiteral("没有检测到摄像头!"));
        return;
    }
    auto *chooser = new CameraConfigWidget;
    QObject::connect(chooser, &CameraConfigWidget::setCamera, host.hostWindow(),
        [&host]() { host.enterMode(RecordModeCamera); });
    chooser->show();
}

} // namespace

const RecordModeRow &cameraMode()
{
    static const RecordModeRow row = [] {
        RecordModeRow r;
        r.mode = RecordModeCamera;
        r.logName = "camera";
        r.panelText = QStringLiteral("摄像头录制");
        r.buttonName = "cameraRecordBtn";
        r.buttonImage = QStringLiteral("mode-camera");
        r.underMore = true;
        r.choose = chooseCamera;
        r.source = ModeSource::Camera;
        return r;
    }();
    return row;
}
