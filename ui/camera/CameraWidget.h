// The camera control of the record panel: a menu button that puts a floating
// camera picture on the desktop (so screen recordings capture it) or takes
// the choice back. GUI thread only.
#pragma once

#include <QCameraInfo>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "ui/camera/CameraDisplayWidget.h"

class QAction;
class QActionGroup;
class QMenu;
class QPushButton;

class CameraWidget : public QWidget
{
    Q_OBJECT
public:
    // panel: the object whose onCloseCamera() slot hears the floating
    // picture's closeCamera() (the record panel); may be null.
    explicit CameraWidget(QWidget *parent = nullptr, QObject *panel = nullptr);
    // The same with the cameras to offer given instead of looked up.
    CameraWidget(const QList<QCameraInfo> &cameras, QWidget *parent, QObject *panel);

    // The floating picture shown last, null when none is open.
    CameraDisplayWidget *displayWidget() const { return display; }

public slots:
    void onCameraMenu();
    void onCameraUpTriggered();
    void onCameraOffTriggered();

private:
    void checkOnly(QAction *action);
    void closeDisplay();

    QPushButton *button;
    QMenu *menu;
    QActionGroup *group;
    QAction *offAction;
    QList<QCameraInfo> cameras;
    QObject *panel;
    QPointer<CameraDisplayWidget> display;
    QString displayedDevice;
};
