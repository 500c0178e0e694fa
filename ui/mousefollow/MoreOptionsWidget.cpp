#include "ui/mousefollow/MoreOptionsWidget.h"

#include "ui/base/UiSupport.h"

#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

MoreOptionsWidget::MoreOptionsWidget(QWidget *parent)
    : QWidget(parent)
{
    uiInitSupport();
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(uiScale(180), uiScale(160));
    setStyleSheet(
        QStringLiteral("QPushButton{color:white;background-color:#2E303F;border:none;border-radius:%1px;"
                       "font-family:\"微软雅黑\";font-size:%2px;}"
                       "QPushButton:hover,QPushButton:pressed{color:#39FFC7;}")
            .arg(uiScale(4))
            .arg(uiScale(14)));

    mouseFollowBtn
        = new QPushButton(QIcon(uiImage(QStringLiteral("mode-follow"))), QStringLiteral("鼠标跟随录制"), this);
    mouseFollowBtn->setObjectName(QStringLiteral("mouseFollowRecordBtn"));
    cameraBtn = new QPushButton(QIcon(uiImage(QStringLiteral("mode-camera"))), QStringLiteral("摄像头录制"), this);
    cameraBtn->setObjectName(QStringLiteral("cameraRecordBtn"));
    windowBtn
        = new QPushButton(QIcon(uiImage(QStringLiteral("mode-window"))), QStringLiteral("窗口录制"), this);
    windowBtn->setObjectName(QStringLiteral("windowRecordBtn"));
    for (QPushButton *button : { mouseFollowBtn, cameraBtn, windowBtn }) {
        button->setIconSize(QSize(uiScale(20), uiScale(20)));
        button->setFixedHeight(uiScale(30));
        button->setCursor(Qt::PointingHandCursor);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(uiScale(15), uiScale(15), uiScale(15), uiScale(15));
    layout->setSpacing(uiScale(10));
    layout->addStretch();
    layout->addWidget(mouseFollowBtn);
    layout->addWidget(cameraBtn);
    layout->addWidget(windowBtn);
    layout->addStretch();

    connect(mouseFollowBtn, &QPushButton::clicked, this, &MoreOptionsWidget::onMouseFollowRecordBtnClick);
    connect(cameraBtn, &QPushButton::clicked, this, &MoreOptionsWidget::onCameraRecordBtnClick);
    connect(windowBtn, &QPushButton::clicked, this, &MoreOptionsWidget::onWindowRecordBtnClick);
}

QPoint MoreOptionsWidget::popupPosition(const QPoint &globalTopLeft, const QSize &buttonSize)
{
    return QPoint(globalTopLeft.x() - buttonSize.width() / 2, globalTopLeft.y() + buttonSize.height() + 60);
}

void MoreOptionsWidget::onMouseFollowRecordBtnClick()
{
    // Closed first: the receiver opens a modal dialog, and a popup left open
    // under it would keep the mouse grabbed.
    close();
    emit mouseFollowRecord();
}

void MoreOptionsWidget::onCameraRecordBtnClick()
{
    close();
    emit cameraRecord();
}

void MoreOptionsWidget::onWindowRecordBtnClick()
{
    // Closed first: the picker grabs the mouse, which the popup holds.
    close();
    emit windowRecord();
}

void MoreOptionsWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2F, 0x31, 0x3F));
    painter.drawRoundedRect(rect(), uiScale(10), uiScale(10));
}
