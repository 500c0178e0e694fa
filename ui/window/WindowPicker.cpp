/*
 * Runs one X11 window-picking session. start() shows the hint, records this program's window ids,
 * grabs pointer and keyboard, and outlines the window under the cursor. While grabbed, every mouse
 * and key event goes to the hint label, where eventFilter takes it: moves call hoverAt, which asks
 * the desktop for the topmost window not in ownWindows and places four bars around it. A left
 * click on a window, Escape, or a failed grab calls finish(), which releases the grabs, hides
 * everything and schedules deletion, then emits picked or cancelled.
 */
#include "ui/window/WindowPicker.h"

#include "logger/Logger.h"
#include "platform/screen/ScreenGeometry.h"
#include "platform/desktop/Desktop.h"
#include "ui/base/UiSupport.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

namespace {

// In logical pixels, because placeOutline applies it after toLogical.
constexpr int kOutlineWidth = 3;

QWidget *newOverlayWindow()
{
    // Bypassing the window manager keeps these out of the stacking the picker
    // looks at (they are children of the root, known by id) and above all.
    auto *widget = new QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    // Showing a bar must not take focus from the window being picked.
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
    return widget;
}

// A device-pixel rectangle of the root window as a logical one for Qt.
QRect toLogical(const QRect &device)
{
    // Uses the ratio of the monitor holding the rectangle's centre, measured from that monitor's
    // device origin. Example: origin (1920,0), ratio 2, device rectangle (2120,100) 400x200 gives
    // (2020,50) 200x100. A ratio of 0 or less counts as 1.
    const MonitorInfo monitor = ScreenGeometry::atDevice(device.center());
    const QPoint origin = monitor.device.topLeft();
    const qreal r = monitor.ratio > 0 ? monitor.ratio : 1.0;
    const QPoint topLeft = origin + (device.topLeft() - origin) / r;
    return QRect(topLeft, device.size() / r);
}

} // namespace

WindowPicker::WindowPicker(QObject *parent)
    : QObject(parent)
{
    uiInitSupport();
    // Has no parent, so the destructor deletes it. Mouse tracking makes moves arrive with no
    // button pressed, and the filter sees them because the grabs send events here.
    hintLabel = new QLabel(QStringLiteral("选择要录制的窗口"));
    hintLabel->setObjectName(QStringLiteral("windowPickerHint"));
    hintLabel->setWindowFlags(
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    hintLabel->setStyleSheet(
        QStringLiteral("QLabel{color:white;background-color:#212332;border:1px solid #19C091;"
                       "font-family:\"微软雅黑\";font-size:%1px;padding:%2px %3px;}")
            .arg(uiScale(14))
            .arg(uiScale(4))
            .arg(uiScale(8)));
    hintLabel->setMouseTracking(true);
    hintLabel->adjustSize();
    hintLabel->installEventFilter(this);
    for (QWidget *&bar : bars) {
        bar = newOverlayWindow();
        bar->setStyleSheet(QStringLiteral("background-color:#FF0000;"));
        bar->setAutoFillBackground(true);
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Window, Qt::red);
        bar->setPalette(palette);
    }
}

WindowPicker::~WindowPicker()
{
    delete hintLabel;
    for (QWidget *bar : bars)
        delete bar;
}

QList<QWidget *> WindowPicker::outline() const
{
    return { bars[0], bars[1], bars[2], bars[3] };
}

void WindowPicker::start()
{
    hintLabel->move(QCursor::pos() + QPoint(uiScale(16), uiScale(16)));
    hintLabel->show();
    // winId() would create a native window; only widgets already created are recorded, so none is
    // created here.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->testAttribute(Qt::WA_WState_Created))
            ownWindows.insert(uint64_t(widget->winId()));
    }
    // These winId() calls create the bars' and the hint's native windows, so their ids exist and
    // windowAt can skip them.
    for (QWidget *bar : bars)
        ownWindows.insert(uint64_t(bar->winId()));
    ownWindows.insert(uint64_t(hintLabel->winId()));
    LOG_DEBUG() << "window picker started";
    tryGrab();
    // Outlines at once, before the first mouse move.
    hoverAt(QCursor::pos());
}

void WindowPicker::tryGrab()
{
    if (done)
        return;
    // The grab fails while the hint is not mapped yet; try again shortly.
    QWindow *window = hintLabel->windowHandle();
    // Both grabs must succeed together. A retry comes every 20 ms, and after more than 100
    // failures (about two seconds) picking ends as cancelled.
    const bool pointer = window && window->setMouseGrabEnabled(true);
    const bool keyboard = window && window->setKeyboardGrabEnabled(true);
    if (pointer && keyboard) {
        hintLabel->grabMouse(QCursor(Qt::CrossCursor));
        hintLabel->grabKeyboard();
        grabbed = true;
        return;
    }
    if (++grabAttempts > 100) {
        LOG_ERROR() << "window picker could not grab the pointer";
        finish();
        emit cancelled();
        return;
    }
    QTimer::singleShot(20, this, &WindowPicker::tryGrab);
}

void WindowPicker::hoverAt(const QPoint &globalLogical)
{
    hintLabel->move(globalLogical + QPoint(uiScale(16), uiScale(16)));
    const QPoint device = ScreenGeometry::toDevice(QRect(globalLogical, QSize(1, 1))).topLeft();
    QRect rect;
    const uint64_t window = Desktop::windowAt(device, ownWindows, &rect);
    // The rectangle is compared as well, so a window under the cursor that moved or resized with
    // the same id is outlined again.
    if (window == hovered && rect == hoveredDevice)
        return;
    hovered = window;
    // Window 0 gives an empty rectangle, and placeOutline then hides the bars.
    hoveredDevice = window ? rect : QRect();
    placeOutline(hoveredDevice);
}

void WindowPicker::placeOutline(const QRect &device)
{
    if (device.isEmpty()) {
        for (QWidget *bar : bars)
            bar->hide();
        return;
    }
    const QRect r = toLogical(device);
    const int b = kOutlineWidth;
    // Around the window, not over its picture.
    bars[0]->setGeometry(r.left() - b, r.top() - b, r.width() + 2 * b, b);
    bars[1]->setGeometry(r.left() - b, r.bottom() + 1, r.width() + 2 * b, b);
    bars[2]->setGeometry(r.left() - b, r.top(), b, r.height());
    bars[3]->setGeometry(r.right() + 1, r.top(), b, r.height());
    for (QWidget *bar : bars) {
        bar->show();
        bar->raise();
    }
    hintLabel->raise();
}

bool WindowPicker::eventFilter(QObject *watched, QEvent *event)
{
    // After finish() events pass through untouched, so the hint no longer consumes anything.
    if (watched != hintLabel || done)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
        hoverAt(static_cast<QMouseEvent *>(event)->globalPos());
        return true;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return true;
        hoverAt(mouse->globalPos());
        if (!hovered)
            return true; // the bare desktop: keep picking
        // finish() runs before the emit, so receivers find the grabs released and the overlay
        // hidden.
        const quint64 window = hovered;
        const QRect rect = hoveredDevice;
        LOG_DEBUG() << "window picked" << Qt::hex << window << Qt::dec << rect;
        finish();
        emit picked(window, rect);
        return true;
    }
    // Swallowed so the click's other halves are not handled by the label itself.
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::KeyPress:
        // Keys other than Escape are swallowed, and picking goes on.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            LOG_DEBUG() << "window picking cancelled";
            finish();
            emit cancelled();
        }
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

void WindowPicker::finish()
{
    // The done flag makes finish() run once. tryGrab and eventFilter also check it, so no retry or
    // event acts afterwards. deleteLater lets the emit that follows it run, and the destructor
    // then deletes the hint and the bars.
    if (done)
        return;
    done = true;
    if (grabbed) {
        hintLabel->releaseMouse();
        hintLabel->releaseKeyboard();
        grabbed = false;
    }
    hintLabel->hide();
    for (QWidget *bar : bars)
        bar->hide();
    deleteLater();
}
