/*
 * A full-screen overlay on one monitor that shows a frozen picture of that monitor, dimmed, with a
 * red crosshair and a magnifier that follow the cursor. `state` moves from 0 (waiting) to 1 while
 * the left button drags out a rectangle. On release it becomes 2, the rectangle is emitted in
 * global logical coordinates, and the overlay closes. The picture's device pixel ratio is set from
 * its width over the monitor's logical width, so it fills the monitor, and `pictureRect` converts
 * local rectangles into picture pixels.
 */
#include "ui/region/SelectedAreasWidget.h"

#include "app/ProjectSettings.h"
#include "logger/Logger.h"
#include "platform/screen/ScreenGeometry.h"
#include "platform/desktop/Desktop.h"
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

// Returns a null pixmap when the monitor has no screen. Otherwise the result is in device pixels
// with ratio 1.
QPixmap SelectedAreasWidget::monitorPicture(const MonitorInfo &monitor)
{
    if (!monitor.screen)
        return QPixmap();
    // Window 0 is the root window; Qt's X11 screen reads its own part of it.
    QPixmap picture = monitor.screen->grabWindow(0);
    picture.setDevicePixelRatio(1.0);
    if (picture.size() != monitor.device.size()) {
        // Read the monitor's rectangle off the whole root instead.
        const QRect desktop = ScreenGeometry::desktopDevice();
        // Example: a 3840x1080 desktop at (0,0) and a monitor at (1920,0) sized 1920x1080 gives
        // the copy (1920,0,1920,1080). Any other size is returned unchanged, with a warning.
        if (picture.size() == desktop.size())
            picture = picture.copy(monitor.device.translated(-desktop.topLeft()));
        else
            LOG_WARNING() << "monitor picture" << picture.size() << "for" << monitor.device;
    }
    return picture;
}

SelectedAreasWidget::SelectedAreasWidget(QWidget *parent) : QWidget(parent)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QPixmap picture;
    // In a Wayland session Xwayland's root window shows no Wayland window: the
    // desktop comes from the screen cast the recording will use.
    if (Desktop::capabilities().portalScreenCast) {
        const QImage frame = Desktop::grabScreenCast(ProjectSettings::instance()->getIsDrawCursor());
        if (!frame.isNull())
            picture = QPixmap::fromImage(frame);
        // Over the Xwayland output that shows the shared monitor.
        const QPoint at = Desktop::screenCastRect().topLeft();
        // Picks the monitor whose device top-left equals the cast's. If none matches, the primary
        // screen is kept.
        for (const MonitorInfo &monitor : ScreenGeometry::monitors()) {
            if (monitor.device.topLeft() == at)
                screen = monitor.screen;
        }
    }
    // Used when there is no screen cast or its frame was null.
    if (picture.isNull())
        picture = monitorPicture(ScreenGeometry::primary());
    setUp(screen, picture);
}

SelectedAreasWidget::SelectedAreasWidget(QScreen *screen, const QPixmap &picture, bool takeKeyboard,
                                         QWidget *parent)
    : QWidget(parent), grabsKeyboard(takeKeyboard)
{
    setUp(screen, picture);
}

void SelectedAreasWidget::setUp(QScreen *screen, const QPixmap &picture)
{
    uiInitSupport();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);

    const QRect geometry = screen->geometry();
    origin = geometry.topLeft();
    screenshot = picture;
    // The picture covers the monitor whatever its size in device pixels (a
    // Wayland stream may differ from Xwayland's idea of the monitor).
    ratio = geometry.width() > 0 ? qreal(picture.width()) / geometry.width() : 1.0;
    if (ratio <= 0)
        ratio = 1.0;
    screenshot.setDevicePixelRatio(ratio);
    screenWidth = geometry.width();
    screenHeight = geometry.height();
    LOG_DEBUG() << "selection screenshot:" << picture.width() << picture.height() << "on" << screen->name()
                << geometry;

    // Without a window manager the full-screen state alone does not place the
    // window, so the geometry is set as well.
    setGeometry(geometry);
    setWindowState(Qt::WindowFullScreen | Qt::WindowActive);
}

// Each coordinate is scaled and rounded separately. With ratio 2.0, (10,10,40,40) becomes
// (20,20,80,80).
QRect SelectedAreasWidget::pictureRect(const QRect &local) const
{
    return QRect(qRound(local.x() * ratio), qRound(local.y() * ratio), qRound(local.width() * ratio),
        qRound(local.height() * ratio));
}

QPoint SelectedAreasWidget::localPoint(const QPoint &global) const
{
    // A drag that leaves the monitor stays at its edge.
    const QPoint p = global - origin;
    // Example: on a 1920-wide monitor at origin x 0, a global x of 2500 becomes 1919 and a
    // negative x becomes 0.
    return QPoint(qBound(0, p.x(), qMax(0, screenWidth - 1)), qBound(0, p.y(), qMax(0, screenHeight - 1)));
}

SelectedAreasWidget::~SelectedAreasWidget()
{
    if (keyboardGrabbed)
        releaseKeyboard();
}

QRect SelectedAreasWidget::rectFromPoints(const QPoint &a, const QPoint &b)
{
    // The result spans from the smaller corner with the absolute differences as its size, so b
    // itself lies just outside it. A zero extent becomes 2, so a click without movement gives a
    // 2x2 rectangle.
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
    // Only the overlay created with `takeKeyboard` grabs, so at most one overlay per selection
    // holds the keyboard.
    if (!grabsKeyboard)
        return;
    activateWindow();
    // The overlay covers everything; Escape must reach it even when no window
    // manager hands it the focus.
    grabKeyboard();
    keyboardGrabbed = true;
}

void SelectedAreasWidget::closeEvent(QCloseEvent *event)
{
    // The grab is released here as well as in the destructor, and the flag is cleared so it is not
    // released twice.
    if (keyboardGrabbed) {
        releaseKeyboard();
        keyboardGrabbed = false;
    }
    emit closing();
    QWidget::closeEvent(event);
}

void SelectedAreasWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, screenshot);
    // Dims the whole monitor with black at alpha 100. The selection is repainted undimmed from
    // `selectionCopy` further down.
    painter.fillRect(0, 0, screenWidth, screenHeight, QColor(0, 0, 0, 100));

    const QPoint cursor = mapFromGlobal(QCursor::pos());
    const int cx = cursor.x();
    const int cy = cursor.y();

    painter.setPen(redPen(1));
    const QRect outline(1, 1, screenWidth - 2, screenHeight - 2);
    painter.drawRect(outline);
    painter.drawLine(cx, outline.top(), cx, outline.top() + outline.height());
    painter.drawLine(outline.left(), cy, outline.left() + outline.width(), cy);

    // The thick arms stop `armNear` short of the cursor, so the pixel under it stays visible.
    const int armNear = uiScale(20);
    const int armFar = uiScale(100);
    painter.setPen(redPen(3));
    painter.drawLine(cx - armFar, cy, cx - armNear, cy);
    painter.drawLine(cx + armNear, cy, cx + armFar, cy);
    painter.drawLine(cx, cy - armFar, cx, cy - armNear);
    painter.drawLine(cx, cy + armNear, cx, cy + armFar);

    const QRect box(cx + uiScale(20), cy + uiScale(20), uiScale(150), uiScale(80));
    const int half = 20;
    // Magnifier: a 40x40 local square centred on the cursor, taken in picture pixels, is stretched
    // into the box placed below and to the right of the cursor.
    painter.drawPixmap(box, screenshot, pictureRect(QRect(cx - half, cy - half, 2 * half, 2 * half)));
    painter.setPen(redPen(2));
    painter.drawRect(box);
    painter.drawLine(box.left() + box.width() / 2, box.top(), box.left() + box.width() / 2, box.top() + box.height());
    painter.drawLine(box.left(), box.top() + box.height() / 2, box.left() + box.width(), box.top() + box.height() / 2);

    // The size readout is shown only while dragging.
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
    beginPoint = localPoint(event->globalPos());
    endPoint = beginPoint;
    rect = rectFromPoints(beginPoint, endPoint);
    // Copied in picture pixels and given the same ratio, so the copy is drawn at the rectangle's
    // logical size.
    selectionCopy = screenshot.copy(pictureRect(rect));
    selectionCopy.setDevicePixelRatio(ratio);
    update();
}

void SelectedAreasWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (state == 1) {
        endPoint = localPoint(event->globalPos());
        rect = rectFromPoints(beginPoint, endPoint);
        selectionCopy = screenshot.copy(pictureRect(rect));
        selectionCopy.setDevicePixelRatio(ratio);
    }
    // The cursor shape and a repaint are updated on every move, including while waiting, so the
    // crosshair follows the pointer thanks to mouse tracking.
    setCursor(rect.contains(event->pos()) ? Qt::SizeAllCursor : Qt::ArrowCursor);
    update();
}

void SelectedAreasWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || state != 1)
        return;
    state = 2;
    endPoint = localPoint(event->globalPos());
    rect = rectFromPoints(beginPoint, endPoint);
    // Local coordinates are shifted by the monitor's global origin before emitting. Closing
    // afterwards deletes the overlay, because of `WA_DeleteOnClose`.
    const QRect global = rect.translated(origin);
    LOG_DEBUG() << "region selected:" << global;
    emit selected(global);
    close();
}

void SelectedAreasWidget::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    // Each of these keys closes without emitting `selected`, so the selection is abandoned.
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        LOG_DEBUG() << "region selection abandoned";
        close();
        return;
    default: QWidget::keyPressEvent(event);
    }
}
