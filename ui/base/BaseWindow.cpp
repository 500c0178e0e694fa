/*
 * Builds a resizable, translucent, frameless top-level window whose whole area is filled by a
 * single Widget content panel, with dragging and resizing inherited from AbsFrameLessAutoSize.
 */
#include "ui/base/BaseWindow.h"

#include <QGridLayout>

baseWindow::baseWindow(QWidget *parent) : AbsFrameLessAutoSize(parent)
{
    setMinimumSize(550, 440);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    content = new Widget(this);
    content->setAutoFillBackground(true);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content, 0, 0);
}
