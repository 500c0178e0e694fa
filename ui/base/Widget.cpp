/*
 * Paints the panel's background through the style, so style sheet backgrounds and rounded corners
 * appear.
 */
#include "ui/base/Widget.h"

#include <QPainter>
#include <QStyleOption>

Widget::Widget(QWidget *parent) : QWidget(parent) {}

void Widget::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
