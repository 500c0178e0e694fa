// The main window's mode buttons: each sets the record mode and shows the
// record panel, after the mode's own set-up (region overlay, follow size,
// camera choice) where it has one.
#include "ui/MainWindow.h"

#include "app/RecordMode.h"
#include "logger/Logger.h"
#include "platform/desktop/Desktop.h"
#include "ui/base/UiSupport.h"
#include "ui/camera/CameraConfigWidget.h"
#include "ui/mousefollow/MoreOptionsWidget.h"
#include "ui/mousefollow/MouseFollowRecordDialog.h"
#include "ui/region/AreasControlWeidget.h"
#include "ui/region/RegionSelector.h"

#include <QCameraInfo>
#include <QToolButton>

void MainWindow::onFullscreenRecordBtnClick()
{
    setRecordMode(RecordModeFullScreen);
    showRecordPanel();
}

void MainWindow::onRegionRecordBtnClick()
{
    setRecordMode(RecordModeRegion);
    // The overlay hands its rectangle to onSelected; the panels change there.
    auto *selector = new RegionSelector(this);
    connect(selector, &RegionSelector::selected, this, &MainWindow::onSelected);
    selector->start();
}

void MainWindow::onGameRecordBtnClick()
{
    setRecordMode(RecordModeGame);
    showRecordPanel();
}

void MainWindow::onSoundRecordBtnClick()
{
    setRecordMode(RecordModeSoundOnly);
    showRecordPanel();
}

void MainWindow::onMoreOptionsRecordBtnClick()
{
    auto *popup = new MoreOptionsWidget;
    connect(popup, &MoreOptionsWidget::mouseFollowRecord, this, &MainWindow::onMouseFollowRecordBtnClick);
    connect(popup, &MoreOptionsWidget::cameraRecord, this, &MainWindow::onCameraRecordBtnClick);
    connect(popup, &MoreOptionsWidget::windowRecord, this, &MainWindow::onWindowRecordBtnClick);
    popup->move(MoreOptionsWidget::popupPosition(moreBtn->mapToGlobal(QPoint(0, 0)), moreBtn->size()));
    popup->show();
}

void MainWindow::onMouseFollowRecordBtnClick()
{
    // The follow rectangle needs the pointer's position, which a Wayland
    // desktop gives only through its screen cast's cursor metadata.
    if (!Desktop::pointerKnown()) {
        LOG_INFO() << "mouse follow not available in a Wayland session";
        showNotice(QStringLiteral("Wayland 桌面不提供鼠标位置，无法使用鼠标跟随录制!"));
        return;
    }
    MouseFollowRecordDialog dialog(this);
    connect(&dialog, &MouseFollowRecordDialog::setResolution, this, &MainWindow::onSetResolution);
    dialog.exec();
}

void MainWindow::onSetResolution()
{
    setRecordMode(RecordModeMouseFollow);
    showRecordPanel();
}

void MainWindow::onCameraRecordBtnClick()
{
    if (QCameraInfo::availableCameras().isEmpty()) {
        showNotice(QStringLiteral("没有检测到摄像头!"));
        return;
    }
    auto *chooser = new CameraConfigWidget;
    connect(chooser, &CameraConfigWidget::setCamera, this, &MainWindow::onSetCamera);
    chooser->show();
}

void MainWindow::onSetCamera()
{
    setRecordMode(RecordModeCamera);
    showRecordPanel();
}

void MainWindow::onSelected(QRect rect)
{
    if (rect.width() < uiScale(260))
        rect.setWidth(uiScale(260));
    if (rect.height() < uiScale(150))
        rect.setHeight(uiScale(150));
    setRecordMode(RecordModeRegion);
    AreasControlWeidget::instance()->showSelection(rect, recordWidget);
    showRecordPanel();
}
