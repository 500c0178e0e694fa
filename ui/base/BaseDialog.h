// A frameless, draggable dialog with a soft shadow painted in the 4-pixel
// band around its content panel; subclasses add controls to contentWidget().
// It bypasses the window manager, so a window manager stacks the windows it
// opens (choosers, message boxes) below it; it steps under each of them.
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
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    Widget *content;

private:
    class OpenedWindowWatcher;
    bool opened(const QWidget *window) const;
    void stepUnder(QWidget *window);

    bool dragging = false;
    bool resizing = false;
    QPoint pressGlobalPos;
    QPoint pressWindowPos;
    OpenedWindowWatcher *watcher = nullptr;
};
