// The small popup under "更多录制" offering mouse-follow, camera and window
// recording. Created per click; it deletes itself when it closes, after a
// choice or when it loses focus. GUI thread only.
#pragma once

#include <QWidget>

class QPushButton;

class MoreOptionsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MoreOptionsWidget(QWidget *parent = nullptr);

    // Where the popup goes for a button whose top-left is at globalTopLeft.
    static QPoint popupPosition(const QPoint &globalTopLeft, const QSize &buttonSize);

    QPushButton *mouseFollowButton() const { return mouseFollowBtn; }
    QPushButton *cameraButton() const { return cameraBtn; }
    QPushButton *windowButton() const { return windowBtn; }

signals:
    void mouseFollowRecord();
    void cameraRecord();
    void windowRecord();

public slots:
    void onMouseFollowRecordBtnClick();
    void onCameraRecordBtnClick();
    void onWindowRecordBtnClick();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *mouseFollowBtn;
    QPushButton *cameraBtn;
    QPushButton *windowBtn;
};
