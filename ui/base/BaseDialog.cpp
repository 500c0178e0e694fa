#include "ui/base/BaseDialog.h"

#include "ui/base/UiSupport.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

baseDialog::baseDialog(QWidget *parent) : QDialog(parent)
{
    uiInitSupport();
    setMinimumSize(550, 440);
    // An ordinary managed window without decorations: a window manager gives
    // it the keyboard back when it is clicked, and stacks the windows it opens
    // (choosers, message boxes) above it.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    content = new Widget(this);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    layout->addWidget(content, 0, 0);
}

void baseDialog::mousePressEvent(QMouseEvent *event)
{
    resizing = false;
    if (event->button() != Qt::LeftButton)
        return;
    // Where the window is on screen, from the event itself: Qt's own idea of
    // the position can lag behind where a window manager placed it.
    pressWindowPos = event->globalPos() - event->pos();
    const QRect inner(4, 4, width() - 8, height() - 8);
    if (inner.contains(event->pos())) {
        pressGlobalPos = event->globalPos();
        dragging = true;
    } else {
        // Dialogs keep their size; a press on the border only stops dragging.
        resizing = true;
    }
}

void baseDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging && !resizing && (event->buttons() & Qt::LeftButton))
        move(pressWindowPos + event->globalPos() - pressGlobalPos);
}

void baseDialog::mouseReleaseEvent(QMouseEvent *event)
{
    resizing = false;
    if (event->button() == Qt::LeftButton)
        dragging = false;
}

void baseDialog::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = width();
    const int h = height();
    painter.fillRect(QRect(9, 9, w - 18, h - 18), Qt::white);
    // Nine outlines fading outwards give the drop shadow.
    QColor color(0, 0, 0);
    for (int i = 0; i < 9; ++i) {
        color.setAlpha(int(150 - qSqrt(i) * 50));
        painter.setPen(color);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(9 - i, 9 - i, w - 2 * (9 - i), h - 2 * (9 - i));
    }
}
