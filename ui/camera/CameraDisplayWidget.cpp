/*
 * Shows one camera in a small frameless, always-on-top tool window with a translucent background.
 * The video widget fills the window. An event filter on it turns left-button drags into window
 * moves and shows a half-transparent top bar with a close button while the mouse is over the
 * picture. A second filter on the bar hides it when the mouse leaves both the bar and the picture.
 * The preview camera is created in the constructor and stopped on close or destruction.
 */
#include "ui/camera/CameraDisplayWidget.h"

#include <QCamera>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVideoWidget>

#include "logger/Logger.h"
#include "ui/audio/ControlStyle.h"
#include "ui/base/UiSupport.h"
#include "ui/camera/CameraPreview.h"

CameraDisplayWidget::CameraDisplayWidget(const QCameraInfo &info, QWidget *parent) : QWidget(parent)
{
    uiInitSupport();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFixedSize(uiScale(320), uiScale(240));

    viewfinder = new QVideoWidget(this);
    viewfinder->setObjectName(QStringLiteral("viewfinder"));
    // The viewfinder covers the whole fixed area; this comes after setFixedSize, so rect() already
    // has the scaled 320 by 240 size.
    viewfinder->setGeometry(rect());
    viewfinder->setAutoFillBackground(true);
    QPalette black = viewfinder->palette();
    black.setColor(QPalette::Window, Qt::black);
    viewfinder->setPalette(black);
    viewfinder->setAttribute(Qt::WA_Hover);
    viewfinder->setMouseTracking(true);
    // Mouse and hover events land on the video widget, not on this window, so dragging and the
    // bar's visibility are handled in eventFilter.
    viewfinder->installEventFilter(this);

    topBar = new QWidget(this);
    topBar->setObjectName(QStringLiteral("topBar"));
    topBar->setAttribute(Qt::WA_StyledBackground);
    topBar->setStyleSheet(QStringLiteral("QWidget#topBar{background-color:rgba(32,33,45,200);}"));
    // The geometry is set by hand rather than by a layout, so the bar overlays the top 40 scaled
    // pixels of the picture.
    topBar->setGeometry(0, 0, width(), uiScale(40));
    closeBtn = new QPushButton(topBar);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(uiScale(22), uiScale(22));
    closeBtn->setCursor(Qt::PointingHandCursor);
    closeBtn->setStyleSheet(controlImageButtonStyle(QStringLiteral("QPushButton#closeBtn"),
                                               QStringLiteral("close-normal"),
                                               QStringLiteral("close-hover")));
    auto *barLayout = new QHBoxLayout(topBar);
    barLayout->setContentsMargins(0, 0, uiScale(10), 0);
    barLayout->addStretch();
    barLayout->addWidget(closeBtn);
    topBar->hide();
    // The bar's own hover must not count as leaving the picture.
    topBar->installEventFilter(this);

    connect(closeBtn, &QPushButton::clicked, this, &CameraDisplayWidget::onClose);

    // Null outputs: the floating picture stores no size or rate anywhere.
    camera = CameraPreview::start(info, viewfinder, this, nullptr, nullptr);
}

CameraDisplayWidget::~CameraDisplayWidget()
{
    CameraPreview::stop(camera);
}

void CameraDisplayWidget::onClose()
{
    // closeCamera() is emitted before the camera is stopped and the window closed, so listeners
    // hear it while the widget still exists.
    emit closeCamera();
    CameraPreview::stop(camera);
    close();
}

bool CameraDisplayWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewfinder) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                dragging = true;
                // The press point and window corner are kept. A press at (500,300) with the window
                // at (400,200), followed by the cursor moving to (520,310), moves the window to
                // (420,210).
                pressGlobalPos = mouse->globalPos();
                pressWindowPos = frameGeometry().topLeft();
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (dragging)
                move(pressWindowPos + mouse->globalPos() - pressGlobalPos);
            break;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                dragging = false;
            break;
        case QEvent::HoverEnter:
        case QEvent::Enter:
            // The bar is moved back to (0,0) and raised, so it stays above the video widget, its
            // sibling created earlier.
            topBar->move(0, 0);
            topBar->show();
            topBar->raise();
            break;
        case QEvent::HoverLeave:
        case QEvent::Leave:
            // Moving onto the bar (which lies over the picture) keeps it shown.
            if (!topBar->underMouse())
                topBar->hide();
            break;
        default:
            break;
        }
    } else if (watched == topBar && event->type() == QEvent::Leave) {
        // Leaving the bar for the picture keeps it shown; only leaving both hides it.
        if (!viewfinder->underMouse())
            topBar->hide();
    }
    // Events are never consumed, so the video widget still receives its own mouse and hover
    // events.
    return QWidget::eventFilter(watched, event);
}
