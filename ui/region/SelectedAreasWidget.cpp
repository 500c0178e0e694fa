#include "ui/region/SelectedAreasWidget.h"

#include "app/ProjectSettings.h"
#include "logger/Logger.h"
#include "platform/wayland/PortalScreenCast.h"
#include "platform/wayland/WaylandSession.h"
#include "ui/base/UiSupport.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {

QPen redPen(int width)
{
    QPen pen(QColor(255, 0, 0));
    pen.setWidth(width);
    pen.setStyle(Qt::SolidLine);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

} // namespace

SelectedAreasWidget::SelectedAreasWidget(QWidget *parent) : QWidget(parent)
{
    uiInitSupport();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);

    QScreen *screen = QGuiApplication::primaryScreen();
    // In a Wayland session Xwayland's root window shows no Wayland window: the
    // desktop comes from the screen cast the recording will use.
    if (isWaylandSession()) {
        const QImage frame =
            PortalScreenCast::instance()->grabScreen(ProjectSettings::instance()->getIsDrawCursor());
        if (!frame.isNull())
            screenshot = QPixmap::fromImage(frame);
    }
    // Window 0 is the root window: the whole desktop as it is right now.
    if (screenshot.isNull())
        screenshot = screen->grabWindow(0);
    screenWidth = screenshot.width();
    screenHeight = screenshot.height();
    LOG_DEBUG() << "selection screenshot:" << screenWidth << screenHeight;

    // Without a window manager the full-screen state alone does not place the
    // window, so the geometry is set as well.
    setGeometry(screen->geometry());
    setWindowState(Qt::WindowFullScreen | Qt::WindowActive);
}

SelectedAreasWidget::~SelectedAreasWidget()
{
    if (keyboardGrabbed)
        releaseKeyboard();
}

QRect SelectedAreasWidget::rectFromPoints(const QPoint &a, const QPoint &b)
{
    int width = qAbs(b.x() - a.x());
    int height = qAbs(b.y() - a.y());
    if (width == 0)
        width = 2;
    if (height == 0)
        height = 2;
    return QRect(qMin(a.x(), b.x()), qMin(a.y(), b.y()), width, height);
}

void SelectedAreasWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    activateWindow();
    // The overlay covers everything; Escape must reach it even when no window
    // manager hands it the focus.
    grabKeyboard();
    keyboardGrabbed = true;
}

void SelectedAreasWidget::closeEvent(QCloseEvent *event)
{
    if (keyboardGrabbed) {
        releaseKeyboard();
        keyboardGrabbed = false;
    }
    QWidget::closeEvent(event);
}

void SelectedAreasWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, screenshot);
    painter.fillRect(0, 0, screenWidth, screenHeight, QColor(0, 0, 0, 100));

    const QPoint cursor = mapFromGlobal(QCursor::pos());
    const int cx = cursor.x();
    const int cy = cursor.y();

    painter.setPen(redPen(1));
    const QRect outline(1, 1, screenWidth - 2, screenHeight - 2);
    painter.drawRect(outline);
    painter.drawLine(cx, outline.top(), cx, outline.top() + outline.height());
    painter.drawLine(outline.left(), cy, outline.left() + outline.width(), cy);

    const int armNear = uiScale(20);
    const int armFar = uiScale(100);
    painter.setPen(redPen(3));
    painter.drawLine(cx - armFar, cy, cx - armNear, cy);
    painter.drawLine(cx + armNear, cy, cx + armFar, cy);
    painter.drawLine(cx, cy - armFar, cx, cy - armNear);
    painter.drawLine(cx, cy + armNear, cx, cy + armFar);

    const QRect box(cx + uiScale(20), cy + uiScale(20), uiScale(150), uiScale(80));
    const int half = 20;
    painter.drawPixmap(box, screenshot, QRect(cx - half, cy - half, 2 * half, 2 * half));
    painter.setPen(redPen(2));
    painter.drawRect(box);
    painter.drawLine(box.left() + box.width() / 2, box.top(), box.left() + box.width() / 2, box.top() + box.height());
    painter.drawLine(box.left(), box.top() + box.height() / 2, box.left() + box.width(), box.top() + box.height() / 2);

    if (state == 1) {
        painter.setPen(redPen(1));
        const QRect textLine(box.left(), box.top() + box.height(), box.width(), 24);
        painter.drawText(textLine, Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1x%2").arg(rect.width()).arg(rect.height()));
    }

    if (state == 1 || state == 2) {
        painter.drawPixmap(rect.topLeft(), selectionCopy);
        painter.setPen(redPen(1));
        painter.drawRect(rect);
    }
}

void SelectedAreasWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || state != 0)
        return;
    state = 1;
    beginPoint = event->globalPos();
    endPoint = beginPoint;
    rect = rectFromPoints(beginPoint, endPoint);
    selectionCopy = screenshot.copy(rect);
    update();
}

void SelectedAreasWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (state == 1) {
        endPoint = event->globalPos();
        rect = rectFromPoints(beginPoint, endPoint);
        selectionCopy = screenshot.copy(rect);
    }
    setCursor(rect.contains(event->globalPos()) ? Qt::SizeAllCursor : Qt::ArrowCursor);
    update();
}

void SelectedAreasWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || state != 1)
        return;
    state = 2;
    endPoint = event->globalPos();
    rect = rectFromPoints(beginPoint, endPoint);
    LOG_DEBUG() << "region selected:" << rect;
    emit selected(rect);
    close();
}

void SelectedAreasWidget::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        LOG_DEBUG() << "region selection abandoned";
        close();
        return;
    default: QWidget::keyPressEvent(event);
    }
}
