// A frameless, draggable dialog with a soft shadow painted in the 4-pixel
// band around its content panel; subclasses add controls to contentWidget().
#pragma once

#include "ui/base/Widget.h"

#include <QDialog>
#include <QPoint>

class baseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit baseDialog(QWidget *parent = nullptr);

    Widget *contentWidget() const { return content; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    Widget *content;

private:
    bool dragging = false;
    bool resizing = false;
    QPoint pressGlobalPos;
    QPoint pressWindowPos;
};
