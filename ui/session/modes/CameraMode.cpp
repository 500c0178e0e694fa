// Camera: the chosen camera's picture; the screen is not recorded, so the
// program's window comes back while it records.
#include "ui/session/RecordModeSpec.h"

#include "app/RecordMode.h"

const RecordModeSpec &cameraMode()
{
    static const RecordModeSpec row = [] {
        RecordModeSpec r;
        r.mode = RecordModeCamera;
        r.logName = "camera";
        r.panelText = QStringLiteral("摄像头录制");
        r.source = ModeSource::Camera;
        return r;
    }();
    return row;
}
