// The floating camera picture: a small always-on-top window on the desktop
// showing one camera, dragged by its picture and closed from a top bar that
// appears while the mouse is over it. Screen recordings capture it like any
// other window. GUI thread only.
#pragma once

#include <QCameraInfo>
#include <QPoint>
#include <QWidget>

class QCamera;
class QPushButton;
class QVideoWidget;

class CameraDisplayWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CameraDisplayWidget(const QCameraInfo &info, QWidget *parent = nullptr);
    ~CameraDisplayWidget() override;

signals:
    void closeCamera();

public slots:
    void onClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCamera *camera = nullptr;
    QVideoWidget *viewfinder;
    QWidget *topBar;
    QPushButton *closeBtn;
    bool dragging = false;
    QPoint pressGlobalPos;
    QPoint pressWindowPos;
};
