// The small popup under "更多录制" offering the modes whose rows are listed
// there (mouse follow, camera and window recording). Created per click; it deletes itself when it closes, after a
// choice or when it loses focus. GUI thread only.
#pragma once

#include <QMap>
#include <QWidget>

class QPushButton;

class MoreOptionsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MoreOptionsWidget(QWidget *parent = nullptr);

    // Where the popup goes for a button whose top-left is at globalTopLeft.
    static QPoint popupPosition(const QPoint &globalTopLeft, const QSize &buttonSize);

    // The button of a mode (null when the mode is not offered here).
    QPushButton *modeButton(int mode) const { return buttons.value(mode); }
    QPushButton *mouseFollowButton() const;
    QPushButton *cameraButton() const;
    QPushButton *windowButton() const;

signals:
    // A mode was chosen (the popup has closed already).
    void chosen(int mode);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QMap<int, QPushButton *> buttons;
};
