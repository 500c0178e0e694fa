/*
 * Builds the camera dialog: a title bar with a close button, a combo box of the cameras found at
 * construction, a black preview area and an OK button. The constructor lists the cameras and
 * previews the first one, and choosing another entry restarts the preview through openDevice,
 * which also stores the picture size and frame rate in the project settings. OK stores the combo's
 * text as the camera device name, emits setCamera() and closes. Close and OK both stop the preview
 * first, and the destructor stops it again, which CameraPreview::stop accepts because it nulls the
 * pointer.
 */
#include "ui/camera/CameraConfigWidget.h"

#include <QCamera>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "app/ProjectSettings.h"
#include "logger/Logger.h"
#include "ui/audio/ControlStyle.h"
#include "ui/base/UiSupport.h"
#include "ui/camera/CameraPreview.h"

CameraConfigWidget::CameraConfigWidget(QWidget *parent) : baseWindow(parent)
{
    uiInitSupport();
    // A window of its own even when the main window is its parent.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // With WA_DeleteOnClose, every path that calls close() also destroys the dialog, so the
    // destructor runs after onClose and onOkBtn.
    setAttribute(Qt::WA_DeleteOnClose);
    // The minimum is reset before the fixed size so that no earlier minimum can hold the window
    // above the scaled 520 by 350.
    setMinimumSize(0, 0);
    setFixedSize(uiScale(520), uiScale(350));
    setWindowTitle(QStringLiteral("摄像头预览"));
    content->setObjectName(QStringLiteral("cameraConfigContent"));
    // The placeholders are filled in order: %1 is the corner radius 6, %2 the font size 13, %3 the
    // control radius 3, %4 the combo padding 8, %5 the drop-down width 24 and %6 the arrow image;
    // all are scaled except the image.
    content->setStyleSheet(
        QStringLiteral("QWidget#cameraConfigContent{background-color:#212332;border-radius:%1px;}"
                       "QWidget#titleBar{background-color:#2F313F;border-top-left-radius:%1px;"
                       "border-top-right-radius:%1px;}"
                       "QLabel{color:white;font-family:\"微软雅黑\";font-size:%2px;background:transparent;}"
                       "QComboBox{color:white;background-color:#2E3140;border:1px solid #65666C;"
                       "border-radius:%3px;padding-left:%4px;font-family:\"微软雅黑\";font-size:%2px;}"
                       "QComboBox::drop-down{border:none;width:%5px;}"
                       "QComboBox::down-arrow{image:%6;}"
                       "QComboBox QAbstractItemView{color:white;background-color:#2E3140;"
                       "selection-background-color:#20212D;selection-color:#39FFC7;}"
                       "QPushButton#okBtn{color:white;background-color:#19C091;border:none;"
                       "border-radius:%3px;font-family:\"微软雅黑\";font-size:%2px;}"
                       "QPushButton#okBtn:hover{background-color:#14E2AA;}")
            .arg(uiScale(6))
            .arg(uiScale(13))
            .arg(uiScale(3))
            .arg(uiScale(8))
            .arg(uiScale(24))
            .arg(controlImageUrl(QStringLiteral("drop-down-normal"))));

    auto *titleBar = new QWidget(content);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    // WA_StyledBackground lets the #titleBar rule paint the background of a plain QWidget.
    titleBar->setAttribute(Qt::WA_StyledBackground);
    titleBar->setFixedHeight(uiScale(40));
    auto *title = new QLabel(QStringLiteral("摄像头预览"), titleBar);
    closeBtn = new QPushButton(titleBar);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(uiScale(22), uiScale(22));
    closeBtn->setCursor(Qt::PointingHandCursor);
    closeBtn->setStyleSheet(controlImageButtonStyle(QStringLiteral("QPushButton#closeBtn"),
                                               QStringLiteral("close-normal"),
                                               QStringLiteral("close-hover")));
    auto *titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(uiScale(16), 0, uiScale(10), 0);
    titleLayout->addWidget(title);
    titleLayout->addStretch();
    titleLayout->addWidget(closeBtn);

    auto *prompt = new QLabel(QStringLiteral("请选择以下要录制的摄像头"), content);
    deviceListComboBox = new QComboBox(content);
    deviceListComboBox->setObjectName(QStringLiteral("deviceListComboBox"));
    deviceListComboBox->setFixedSize(uiScale(350), uiScale(30));

    preview = new QVideoWidget(content);
    preview->setObjectName(QStringLiteral("preview"));
    // Auto-fill with a black Window palette colour makes the preview area black wherever no frame
    // is painted.
    preview->setAutoFillBackground(true);
    QPalette black = preview->palette();
    black.setColor(QPalette::Window, Qt::black);
    preview->setPalette(black);

    okBtn = new QPushButton(QStringLiteral("确定"), content);
    okBtn->setObjectName(QStringLiteral("okBtn"));
    okBtn->setFixedSize(uiScale(70), uiScale(26));
    okBtn->setCursor(Qt::PointingHandCursor);

    auto *chooser = new QHBoxLayout;
    chooser->addWidget(prompt);
    chooser->addWidget(deviceListComboBox);
    chooser->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okBtn);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(uiScale(20), uiScale(12), uiScale(20), uiScale(12));
    body->setSpacing(uiScale(10));
    body->addLayout(chooser);
    // Stretch factor 1 gives the preview all the height left over by the chooser row and the
    // button row.
    body->addWidget(preview, 1);
    body->addLayout(buttons);

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addLayout(body, 1);

    // The list is kept in the same order as the combo items, so a combo index maps straight to its
    // QCameraInfo.
    cameras = QCameraInfo::availableCameras();
    for (const QCameraInfo &info : cameras) {
        LOG_DEBUG() << "deviceName:" << info.deviceName();
        LOG_DEBUG() << "description:" << info.description();
        deviceListComboBox->addItem(info.description());
    }
    // With no camera the combo stays empty, no preview starts and nothing is written to the
    // settings.
    if (!cameras.isEmpty())
        openDevice(cameras.first());

    connect(closeBtn, &QPushButton::clicked, this, &CameraConfigWidget::onClose);
    // activated is emitted only on a user choice, not when items are added, so filling the combo
    // above does not reopen devices.
    connect(deviceListComboBox, QOverload<int>::of(&QComboBox::activated), this,
            &CameraConfigWidget::onDeviceListComboBoxActivated);
    connect(okBtn, &QPushButton::clicked, this, &CameraConfigWidget::onOkBtn);
}

CameraConfigWidget::~CameraConfigWidget()
{
    // Stops the preview unless onClose or onOkBtn already did; stop ignores a null camera.
    CameraPreview::stop(camera);
}

void CameraConfigWidget::openDevice(const QCameraInfo &info)
{
    // The previous camera is stopped and deleted before the new one is created, so this dialog
    // holds at most one preview camera.
    CameraPreview::stop(camera);
    QSize size;
    // start overwrites both values through the non-null pointers; size comes back as the
    // viewfinder resolution the camera reports after starting.
    double rate = 10.0;
    camera = CameraPreview::start(info, preview, this, &size, &rate);
    ProjectSettings *settings = ProjectSettings::instance();
    // A camera that has not settled on a size yet leaves the stored size
    // alone instead of storing "-1*-1", which no input accepts.
    if (size.isValid() && !size.isEmpty())
        settings->setCameraResolution(QStringLiteral("%1*%2").arg(size.width()).arg(size.height()));
    else
        LOG_DEBUG() << "camera size unknown, cameraResolution kept";
    // The chosen rate is a whole number within 0.001, or the fallback 10; for example, a chosen
    // 30.0 is stored as 30.
    settings->setCameraFramerate(int(rate));
}

void CameraConfigWidget::onClose()
{
    CameraPreview::stop(camera);
    close();
}

void CameraConfigWidget::onDeviceListComboBoxActivated(int index)
{
    // Indexes outside the camera list are ignored, so a combo entry without a matching camera
    // opens nothing.
    if (index >= 0 && index < cameras.size())
        openDevice(cameras.at(index));
}

// Stores the combo's visible text, which is the camera's description rather than its deviceName(),
// then emits and closes.
void CameraConfigWidget::onOkBtn()
{
    // Stored before the signal so whoever reacts to it reads the new camera.
    ProjectSettings::instance()->setCameraDeviceName(deviceListComboBox->currentText());
    emit setCamera();
    // Stopping here leaves the destructor's stop with a null pointer, so it does nothing.
    CameraPreview::stop(camera);
    close();
}
