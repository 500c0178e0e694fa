/*
 * Builds the record panel's camera tile: an icon and a menu button whose exclusive menu lists the
 * cameras and an entry for recording no camera. Picking a camera sets cameraStatus to true and
 * opens a CameraDisplayWidget for it at the top right of the desktop, reusing the picture already
 * shown for the same device. Picking the off entry sets cameraStatus to false and closes the
 * picture. The picture is held through a QPointer, so the pointer reads null once the picture
 * deletes itself on close.
 */
#include "ui/camera/CameraWidget.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/ProjectSettings.h"
#include "logger/Logger.h"
#include "ui/audio/ControlStyle.h"
#include "ui/base/UiSupport.h"
#include "ui/camera/CameraDisplayWidget.h"


// Delegates with the cameras found now; the menu does not change if devices appear later.
CameraWidget::CameraWidget(QWidget *parent, QObject *panel)
    : CameraWidget(QCameraInfo::availableCameras(), parent, panel)
{
}

CameraWidget::CameraWidget(const QList<QCameraInfo> &cameraList, QWidget *parent, QObject *panel)
    : QWidget(parent), cameras(cameraList), panel(panel)
{
    uiInitSupport();
    // Starts with the camera off, which matches the off entry checked below.
    ProjectSettings::instance()->setCameraStatus(false);

    setObjectName(QStringLiteral("cameraWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(uiScale(150), uiScale(100));
    setStyleSheet(QStringLiteral("QWidget#cameraWidget{background-color:#262836;border-radius:%1px;}")
                      .arg(uiScale(6)));
    auto *icon = new QLabel(this);
    icon->setFixedSize(uiScale(36), uiScale(36));
    icon->setPixmap(QPixmap(uiImage(QStringLiteral("mode-more")))
                        .scaled(icon->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    button = new QPushButton(QStringLiteral("不录摄像头"), this);
    button->setObjectName(QStringLiteral("cameraBtn"));
    button->setCursor(Qt::PointingHandCursor);
    controlAttachMenuArrow(button);
    button->setStyleSheet(QStringLiteral("QPushButton#cameraBtn{color:white;background:transparent;border:none;"
                                         "font-family:\"微软雅黑\";font-size:%1px;}"
                                         "QPushButton#cameraBtn:hover{color:#39FFC7;}")
                              .arg(uiScale(13)));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(uiScale(8), uiScale(10), uiScale(8), uiScale(10));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(button, 0, Qt::AlignHCenter);

    menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cameraMenu"));
    menu->setStyleSheet(controlMenuStyle());
    group = new QActionGroup(this);
    group->setExclusive(true);
    for (int i = 0; i < cameras.size(); ++i) {
        const QCameraInfo &info = cameras.at(i);
        LOG_DEBUG() << "deviceName:" << info.deviceName();
        LOG_DEBUG() << "description:" << info.description();
        // A device name is shown as it is: "&" would otherwise mark a shortcut.
        QString label = info.description();
        QAction *action = menu->addAction(label.replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setCheckable(true);
        // The index into cameras is stored on the action, so onCameraUpTriggered finds the camera
        // from sender() alone.
        action->setProperty("cameraIndex", i);
        group->addAction(action);
        connect(action, &QAction::triggered, this, &CameraWidget::onCameraUpTriggered);
    }
    // The off entry is added after every camera, so the camera actions keep the list's order at
    // the top of the menu.
    offAction = menu->addAction(QStringLiteral("不录摄像头"));
    offAction->setCheckable(true);
    offAction->setChecked(true);
    group->addAction(offAction);
    connect(offAction, &QAction::triggered, this, &CameraWidget::onCameraOffTriggered);

    connect(button, &QPushButton::clicked, this, &CameraWidget::onCameraMenu);
}

void CameraWidget::onCameraMenu()
{
    const QPoint at = button->mapToGlobal(button->pos()) + QPoint(button->width(), -button->height());
    menu->popup(at);
}

// Leaves only chosen checkable and checked and clears the check of every other entry; separators
// are skipped.
void CameraWidget::checkOnly(QAction *chosen)
{
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        action->setCheckable(action == chosen);
        action->setChecked(action == chosen);
    }
}

void CameraWidget::onCameraUpTriggered()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const int index = action->property("cameraIndex").toInt();
    // The range check keeps a stored index from reading past the camera list.
    if (index < 0 || index >= cameras.size())
        return;
    button->setText(QStringLiteral("摄像头"));
    ProjectSettings::instance()->setCameraStatus(true);
    checkOnly(action);
    const QCameraInfo &info = cameras.at(index);
    LOG_DEBUG() << "deviceName:" << info.description();

    // One floating picture at a time: the camera already shown stays in its
    // window (a second one would fight over the device); another camera
    // replaces it.
    if (display && displayedDevice == info.deviceName()) {
        display->show();
        display->raise();
        return;
    }
    // The old picture is closed before the new name is stored, so displayedDevice always names the
    // picture on screen.
    closeDisplay();
    displayedDevice = info.deviceName();
    // A top-level tool window: on the desktop, not inside the main window.
    display = new CameraDisplayWidget(info, window());
    display->setAttribute(Qt::WA_DeleteOnClose);
    // Top-right placement: x is the available width minus the picture width, for example 1920 -
    // 320 = 1600 at scale 1, and y is 0.
    const QRect available = QGuiApplication::primaryScreen()->availableVirtualGeometry();
    display->move(available.width() - display->width(), 0);
    display->show();
    if (panel)
        connect(display, SIGNAL(closeCamera()), panel, SLOT(onCloseCamera()));
}

void CameraWidget::onCameraOffTriggered()
{
    button->setText(QStringLiteral("不录摄像头"));
    ProjectSettings::instance()->setCameraStatus(false);
    checkOnly(offAction);
    // Not recording the camera means its picture leaves the desktop too.
    closeDisplay();
}

void CameraWidget::closeDisplay()
{
    if (!display)
        return;
    // close(), not onClose(): closeCamera() is the picture's own close button.
    display->close();
    // The pointer is cleared at once rather than waiting for the deferred deletion, so a new
    // picture can follow in the same call.
    display = nullptr;
}
