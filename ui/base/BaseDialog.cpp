#include "ui/base/BaseDialog.h"

#include "ui/base/UiSupport.h"

#include <QApplication>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QX11Info>
#include <QtMath>

#include <xcb/xcb.h>

namespace {

// The child of the root window that holds window: the window itself, or the
// frame a window manager has put it in.
xcb_window_t topLevelOf(xcb_connection_t *connection, xcb_window_t window)
{
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE)
            return window;
        window = parent;
    }
}

} // namespace

baseDialog::baseDialog(QWidget *parent) : QDialog(parent)
{
    uiInitSupport();
    setMinimumSize(550, 440);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    content = new Widget(this);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    layout->addWidget(content, 0, 0);
}

// Watches the whole application, while the dialog is shown, for windows the
// dialog opened. A separate object, so that the dialogs' own event filters
// (which handle the events of their controls) never see every event.
class baseDialog::OpenedWindowWatcher : public QObject
{
public:
    explicit OpenedWindowWatcher(baseDialog *dialog) : QObject(dialog), dialog(dialog) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window this dialog opened appears or gets the focus: it must not
        // lie under the dialog.
        if ((event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) && watched->isWidgetType()) {
            auto *window = static_cast<QWidget *>(watched);
            const Qt::WindowType type = window->windowType();
            if (window != dialog && window->isWindow() && type != Qt::Popup && type != Qt::ToolTip &&
                dialog->opened(window)) {
                dialog->stepUnder(window);
                // A window manager frames a new window a moment after it is shown.
                if (event->type() == QEvent::Show) {
                    QPointer<QWidget> later(window);
                    QTimer::singleShot(300, dialog, [this, later] {
                        if (later && later->isVisible())
                            dialog->stepUnder(later);
                    });
                }
            }
        }
        return false;
    }

private:
    baseDialog *dialog;
};

void baseDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!watcher)
        watcher = new OpenedWindowWatcher(this);
    qApp->installEventFilter(watcher);
}

void baseDialog::hideEvent(QHideEvent *event)
{
    if (watcher)
        qApp->removeEventFilter(watcher);
    QDialog::hideEvent(event);
}

bool baseDialog::opened(const QWidget *window) const
{
    for (const QWidget *owner = window->parentWidget(); owner; owner = owner->parentWidget()) {
        if (owner == this)
            return true;
    }
    return false;
}

void baseDialog::stepUnder(QWidget *window)
{
    if (!QX11Info::isPlatformX11() || !isVisible())
        return;
    xcb_connection_t *connection = QX11Info::connection();
    const xcb_window_t above = topLevelOf(connection, xcb_window_t(window->winId()));
    if (above == XCB_WINDOW_NONE)
        return;
    // Restacking our own override-redirect window needs no window manager.
    const uint32_t values[] = {above, XCB_STACK_MODE_BELOW};
    xcb_configure_window(connection, xcb_window_t(winId()), XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    xcb_flush(connection);
}

void baseDialog::mousePressEvent(QMouseEvent *event)
{
    resizing = false;
    if (event->button() != Qt::LeftButton)
        return;
    pressWindowPos = pos();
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
