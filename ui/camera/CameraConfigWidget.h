// The camera dialog of camera mode: lists the cameras, previews the chosen
// one and stores its name, picture size and frame rate for the camera input.
// GUI thread only.
#pragma once

#include <QCameraInfo>
#include <QList>

#include "ui/base/BaseWindow.h"

class QCamera;
class QComboBox;
class QPushButton;
class QVideoWidget;

class CameraConfigWidget : public baseWindow
{
    Q_OBJECT
public:
    explicit CameraConfigWidget(QWidget *parent = nullptr);
    ~CameraConfigWidget() override;

    // Starts the preview of info (the previous preview is stopped) and stores
    // the size and frame rate it uses in cameraResolution and cameraFramerate.
    void openDevice(const QCameraInfo &info);

signals:
    void setCamera();

public slots:
    void onClose();
    void onDeviceListComboBoxActivated(int index);
    void onOkBtn();

private:
    QList<QCameraInfo> cameras;
    QComboBox *deviceListComboBox;
    QVideoWidget *preview;
    QCamera *camera = nullptr;
    QPushButton *closeBtn;
    QPushButton *okBtn;
};
