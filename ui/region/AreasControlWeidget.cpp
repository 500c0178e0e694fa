/*
 * A singleton, monitor-sized translucent window that draws a dashed red border around the region
 * to record, with handles for resizing it while it can be edited. A separate frameless toolbar
 * window shows the size, the level meters, the time and the record buttons, and dragging it moves
 * the region. frame holds the border rectangle in monitor-local coordinates; getRect trims it by b
 * and to even sizes and shifts it to global coordinates. Every change goes through frameChanged,
 * which reshapes the mask, places the toolbar and informs the RecordWidget panel. setPanel wires
 * the buttons to RecordingSession, whose signals lock editing and swap the visible buttons while
 * recording.
 */
#include "ui/region/AreasControlWeidget.h"

#include "engine/video/Recorder.h"
#include "platform/screen/ScreenGeometry.h"
#include "logger/Logger.h"
#include "ui/MainWindow.h"
#include "ui/RecordWidget.h"
#include "ui/session/RecordingSession.h"
#include "ui/audio/LevelMeter.h"
#include "ui/base/ExMessageBox.h"
#include "ui/base/UiSupport.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QScreen>

namespace {

// Image names carry "@120"/"@150"; style sheet urls must be quoted for those.
QString imageButtonStyle(const QString &selector, const QString &normal, const QString &hover)
{
    // The pressed state reuses the hover image; imageButton below passes the same image for both.
    return QStringLiteral("%1{border-image:url(\"%2\");border:none;background:transparent;}"
                          "%1:hover{border-image:url(\"%3\");}"
                          "%1:pressed{border-image:url(\"%3\");}")
        .arg(selector, uiImage(normal), uiImage(hover));
}

} // namespace

AreasControlWeidget *AreasControlWeidget::instance()
{
    // The window is created on first use, has no parent, and is kept for the rest of the program.
    static AreasControlWeidget *self = new AreasControlWeidget;
    return self;
}

AreasControlWeidget::AreasControlWeidget() : QWidget(nullptr)
{
    uiInitSupport();
    // b is the border band's width; the recorded rectangle lies inside it. All these lengths are
    // scaled from unscaled pixels.
    b = uiScale(2);
    handleLength = uiScale(40);
    minWidth = uiScale(260);
    minHeight = uiScale(150);
    toolbarHeight = uiScale(40);

    // The window first covers the primary screen; showSelection moves it to the monitor of each
    // selection.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    screenOrigin = screen.topLeft();
    screenWidth = screen.width();
    screenHeight = screen.height();

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    // Not transparent for mouse events as a whole: the window's shape (see
    // updateMask) lets every click outside the border fall through to the
    // windows below, while the border itself takes presses for resizing.
    setMouseTracking(true);
    setGeometry(screen);

    buildToolbar();
}

void AreasControlWeidget::buildToolbar()
{
    // The toolbar is a separate top-level window, so this window's mask does not clip it. The
    // filter is installed on the toolbar, the bar and both labels, so a left press on any of them
    // starts a drag, while the buttons keep their own clicks.
    toolbar = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    toolbar->setAttribute(Qt::WA_TranslucentBackground);
    toolbar->setFixedHeight(toolbarHeight);
    toolbar->installEventFilter(this);

    auto *bar = new QWidget(toolbar);
    bar->setObjectName(QStringLiteral("regionToolbarBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->installEventFilter(this);
    const QString labelStyle = QStringLiteral("QLabel{color:#D2D2D2;font-family:\"微软雅黑\";font-size:%1px;}")
                                   .arg(uiScale(14));
    bar->setStyleSheet(QStringLiteral("QWidget#regionToolbarBar{background-color:#212332;border:1px solid #303139;}")
                       + labelStyle);
    auto *outer = new QHBoxLayout(toolbar);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(bar);
    bar->setFixedHeight(toolbarHeight);

    // The hover image is the normal image here, so these buttons do not change on hover.
    auto imageButton = [bar](const QString &name, const QString &image) {
        auto *button = new QPushButton(bar);
        button->setObjectName(name);
        button->setFixedSize(uiScale(22), uiScale(22));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(imageButtonStyle(QStringLiteral("QPushButton#") + name, image, image));
        return button;
    };

    sizeLbl = new QLabel(bar);
    sizeLbl->setFixedSize(uiScale(100), uiScale(28));
    sizeLbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sizeLbl->installEventFilter(this);
    timeLbl = new QLabel(QStringLiteral("00:00:00"), bar);
    timeLbl->setFixedSize(uiScale(80), uiScale(28));
    timeLbl->installEventFilter(this);

    startBtn = new QPushButton(QStringLiteral("开始"), bar);
    startBtn->setObjectName(QStringLiteral("regionStartBtn"));
    startBtn->setFixedSize(uiScale(50), uiScale(22));
    startBtn->setCursor(Qt::PointingHandCursor);
    startBtn->setIcon(QIcon(uiImage(QStringLiteral("tool-start"))));
    startBtn->setIconSize(QSize(uiScale(14), uiScale(14)));
    startBtn->setStyleSheet(QStringLiteral("QPushButton#regionStartBtn{color:#D2D2D2;background:transparent;border:none;"
                                           "text-align:right;font-family:\"微软雅黑\";font-size:%1px;}"
                                           "QPushButton#regionStartBtn:hover{background-color:#45474D;}"
                                           "QPushButton#regionStartBtn:disabled{color:#6B6D75;}")
                                .arg(uiScale(12)));
    resumeBtn = imageButton(QStringLiteral("regionResumeBtn"), QStringLiteral("tool-pause-start"));
    pauseBtn = imageButton(QStringLiteral("regionPauseBtn"), QStringLiteral("tool-pause"));
    stopBtn = imageButton(QStringLiteral("regionStopBtn"), QStringLiteral("tool-stop"));
    closeBtn = imageButton(QStringLiteral("regionCloseBtn"), QStringLiteral("tool-close"));
    // Until recording starts, only start and close are shown; onStartRecord swaps them.
    resumeBtn->hide();
    pauseBtn->hide();
    stopBtn->hide();

    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(uiScale(10));
    layout->addWidget(sizeLbl);
    layout->addStretch();
    layout->addWidget(new LevelMeterPair(bar), 0, Qt::AlignVCenter);
    layout->addSpacing(uiScale(10));
    layout->addWidget(timeLbl);
    layout->addSpacing(uiScale(20));
    layout->addWidget(startBtn);
    layout->addWidget(resumeBtn);
    layout->addWidget(pauseBtn);
    layout->addSpacing(uiScale(10));
    layout->addWidget(stopBtn);
    layout->addSpacing(uiScale(20));
    layout->addWidget(closeBtn);
    layout->addSpacing(uiScale(10));

    connect(closeBtn, &QPushButton::clicked, this, &AreasControlWeidget::onClose);
}

void AreasControlWeidget::setPanel(RecordWidget *recordPanel)
{
    // Setting the same panel again, or a null one, changes nothing.
    if (!recordPanel || panel == recordPanel)
        return;
    panel = recordPanel;
    RecordingSession *session = RecordingSession::instance();
    connect(startBtn, &QPushButton::clicked, session, &RecordingSession::start);
    connect(pauseBtn, &QPushButton::clicked, session, &RecordingSession::pause);
    connect(resumeBtn, &QPushButton::clicked, session, &RecordingSession::resume);
    connect(stopBtn, &QPushButton::clicked, session, &RecordingSession::stop);
    // UniqueConnection keeps each session signal from reaching these slots twice when a different
    // panel is set later.
    connect(session, &RecordingSession::readyRecord, this, &AreasControlWeidget::onReadyRecord, Qt::UniqueConnection);
    connect(session, &RecordingSession::startRecord, this, &AreasControlWeidget::onStartRecord, Qt::UniqueConnection);
    connect(session, &RecordingSession::pauseRecord, this, &AreasControlWeidget::onPuaseRecord, Qt::UniqueConnection);
    connect(session, &RecordingSession::pauseStartRecord, this, &AreasControlWeidget::onPuaseStartRecord,
            Qt::UniqueConnection);
    connect(session, &RecordingSession::stopRecord, this, &AreasControlWeidget::onStopRecord, Qt::UniqueConnection);
    // Progress is queued, so onProgress updates the label on this object's thread. Both flags are
    // combined into one connection type.
    connect(Recorder::instance(), &Recorder::progress, this, &AreasControlWeidget::onProgress,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // While this window is hidden, the panel gets an empty rectangle.
    panel->setRegionRect(isVisible() ? getRect() : QRect());
}

// Only the size grows; the top-left stays. For example, 100×80 becomes 260×150 at a scale of 1.
QRect AreasControlWeidget::withMinimumSize(QRect rect)
{
    if (rect.width() < uiScale(260))
        rect.setWidth(uiScale(260));
    if (rect.height() < uiScale(150))
        rect.setHeight(uiScale(150));
    return rect;
}

void AreasControlWeidget::showSelection(const QRect &selected, RecordWidget *recordPanel)
{
    // The frame covers the monitor the region lies on; its coordinates are
    // that monitor's.
    const QRect monitor = ScreenGeometry::atLogical(selected.center()).logical;
    if (!monitor.isEmpty()) {
        screenOrigin = monitor.topLeft();
        screenWidth = monitor.width();
        screenHeight = monitor.height();
        setGeometry(monitor);
    }
    QRect local = withMinimumSize(selected.translated(-screenOrigin));
    // Grown to the minimum size near an edge, it is moved back inside.
    local.moveLeft(qBound(0, local.left(), qMax(0, screenWidth - local.width())));
    local.moveTop(qBound(0, local.top(), qMax(0, screenHeight - local.height())));
    setPanel(recordPanel);
    setRect(local);
    updateToolbar();
    // A new selection always starts editable, even after a locked one.
    setEditable(true);
    show();
    raise();
}

QRect AreasControlWeidget::recordRectOf(const QRect &frameRect, int border)
{
    // & ~1 clears the lowest bit, so both sizes come out even. For example, a 265-wide frame with
    // b = 2 gives 261, which becomes 260. qMax keeps a tiny frame from giving negative sizes.
    const int width = (frameRect.width() - 2 * border) & ~1;
    const int height = (frameRect.height() - 2 * border) & ~1;
    return QRect(frameRect.left() + border, frameRect.top() + border, qMax(width, 0), qMax(height, 0));
}

QRect AreasControlWeidget::getRect() const
{
    return recordRectOf(frame, b).translated(screenOrigin);
}

void AreasControlWeidget::setRect(QRect rect)
{
    frame = rect;
    // Every frame change goes through frameChanged, so the mask, toolbar and panel follow it.
    frameChanged();
}

void AreasControlWeidget::frameChanged()
{
    // The mask comes first, so the new border is clickable. The toolbar follows the frame, the
    // panel gets the new recorded rectangle, and then the border is repainted.
    updateMask();
    placeToolbar();
    if (panel)
        panel->setRegionRect(getRect());
    update();
}

void AreasControlWeidget::updateToolbar()
{
    // The toolbar is as wide as the frame plus the border band on each side.
    toolbar->setFixedWidth(frame.width() + 2 * b);
    const QRect record = getRect();
    sizeLbl->setText(QStringLiteral("%1x%2").arg(record.width()).arg(record.height()));
    placeToolbar();
}

void AreasControlWeidget::setEditable(bool value)
{
    editable = value;
    // Locking stops any resize in progress and drops the resize cursor.
    if (!editable) {
        resizing = false;
        setCursor(Qt::ArrowCursor);
    }
    update();
}

void AreasControlWeidget::updateMask()
{
    // Visible and clickable: the border band and the handles around it. The
    // recording rectangle itself is a hole, so nothing of ours is recorded and
    // the windows below take every click there (and elsewhere on the screen).
    const int reach = 2 * b;
    // For example, a frame at (100,100) sized 300×200 with b = 2 gives a shape reaching 4 px
    // outside the frame with a 296×196 hole at (102,102). The outer reach covers the handles,
    // whose 2b-wide pen extends b beyond the frame edge.
    QRegion shape(frame.adjusted(-reach, -reach, reach, reach));
    shape -= QRegion(frame.adjusted(b, b, -b, -b));
    setMask(shape);
}

void AreasControlWeidget::placeToolbar()
{
    // An invalid frame, as before any selection, leaves the toolbar where it is.
    if (!frame.isValid())
        return;
    int x = frame.left() - b;
    // The toolbar goes above the frame when there is room for it; otherwise it goes just below the
    // frame's bottom.
    int y = frame.top() >= toolbar->height() ? frame.top() - b - toolbar->height() : frame.top() + frame.height() + b;
    // A frame as tall as the screen would push its toolbar off screen, and
    // with it the only way to start or close the region from the mouse.
    x = qBound(0, x, qMax(0, screenWidth - toolbar->width())) + screenOrigin.x();
    y = qBound(0, y, qMax(0, screenHeight - toolbar->height())) + screenOrigin.y();
    // The toolbar moves only when its place changes; this method also runs on every repaint.
    if (toolbar->pos() != QPoint(x, y))
        toolbar->move(x, y);
    if (isVisible() && !toolbar->isVisible())
        toolbar->show();
}

void AreasControlWeidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // The border fills the band between the frame and the recording rectangle.
    QPen dashed(QColor(255, 0, 0));
    dashed.setWidth(b);
    dashed.setStyle(Qt::DashLine);
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen width, the b-wide dashed stroke fills exactly the band between the
    // frame and the recorded rectangle.
    painter.drawRect(QRectF(frame).adjusted(b / 2.0, b / 2.0, -b / 2.0, -b / 2.0));

    // While the frame can be edited, each side gets a centered handle of handleLength and each
    // corner an L of two such lines, drawn with a 2b-wide pen.
    if (editable) {
        QPen handle(QColor(255, 40, 23));
        handle.setWidth(2 * b);
        handle.setCapStyle(Qt::RoundCap);
        painter.setPen(handle);
        const int l = frame.left();
        const int t = frame.top();
        // r and bt are left + width and top + height, one past QRect::right() and bottom().
        const int r = frame.left() + frame.width();
        const int bt = frame.top() + frame.height();
        const int cx = l + frame.width() / 2;
        const int cy = t + frame.height() / 2;
        const int half = handleLength / 2;
        const int len = handleLength;
        painter.drawLine(cx - half, t, cx + half, t);
        painter.drawLine(cx - half, bt, cx + half, bt);
        painter.drawLine(l, cy - half, l, cy + half);
        painter.drawLine(r, cy - half, r, cy + half);
        painter.drawLine(l, t, l + len, t);
        painter.drawLine(l, t, l, t + len);
        painter.drawLine(r, t, r - len, t);
        painter.drawLine(r, t, r, t + len);
        painter.drawLine(l, bt, l + len, bt);
        painter.drawLine(l, bt, l, bt - len);
        painter.drawLine(r, bt, r - len, bt);
        painter.drawLine(r, bt, r, bt - len);
    }

    placeToolbar();
}

void AreasControlWeidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeToolbar();
    // The toolbar is a separate window, so it has to be shown and raised along with this one.
    toolbar->show();
    toolbar->raise();
}

void AreasControlWeidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding this window also hides its separate toolbar.
    toolbar->hide();
}

void AreasControlWeidget::updateHoverEdge(const QPoint &p)
{
    const int l = frame.left();
    const int t = frame.top();
    const int r = frame.left() + frame.width();
    const int bt = frame.top() + frame.height();
    const bool nearLeft = p.x() < l + b;
    const bool nearRight = p.x() > r - b;
    const bool nearTop = p.y() < t + b;
    const bool nearBottom = p.y() > bt - b;

    // Edge codes are 1 top, 2 bottom, 3 left, 4 right, 5 bottom-right, 6 top-right, 7 top-left and
    // 8 bottom-left. A point near no side leaves edge and the cursor as they were.
    if (nearLeft) {
        edge = 3;
        setCursor(Qt::SizeHorCursor);
    } else if (nearRight) {
        edge = 4;
        setCursor(Qt::SizeHorCursor);
    } else if (nearTop) {
        edge = 1;
        setCursor(Qt::SizeVerCursor);
    } else if (nearBottom) {
        edge = 2;
        setCursor(Qt::SizeVerCursor);
    }
    // Corners are tested after the sides, so near a corner the diagonal code and cursor replace
    // the side's.
    if (nearLeft && nearTop) {
        edge = 7;
        setCursor(Qt::SizeFDiagCursor);
    } else if (nearRight && nearTop) {
        edge = 6;
        setCursor(Qt::SizeBDiagCursor);
    } else if (nearLeft && nearBottom) {
        edge = 8;
        setCursor(Qt::SizeBDiagCursor);
    } else if (nearRight && nearBottom) {
        edge = 5;
        setCursor(Qt::SizeFDiagCursor);
    }
}

void AreasControlWeidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !editable)
        return;
    // Subtracting screenOrigin turns the global point into the monitor-local coordinates of frame.
    const QPoint p = event->globalPos() - screenOrigin;
    if (frame.adjusted(b, b, -b, -b).contains(p))
        return;
    // A press without a preceding move (a synthetic click) still picks its edge.
    updateHoverEdge(p);
    // A resize starts only when a side or corner was picked; a zero edge starts nothing.
    resizing = edge != 0;
}

void AreasControlWeidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!editable)
        return;
    // During a resize, every move reshapes the frame; otherwise it only updates the hover edge and
    // cursor.
    if (resizing)
        resizeTo(event->globalPos() - screenOrigin);
    else
        updateHoverEdge(event->globalPos() - screenOrigin);
}

void AreasControlWeidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        resizing = false;
}

void AreasControlWeidget::resizeTo(const QPoint &p)
{
    int l = frame.left();
    int t = frame.top();
    int r = frame.left() + frame.width();
    int bt = frame.top() + frame.height();
    // The edge codes from updateHoverEdge decide which sides follow the pointer.
    const bool moveLeft = edge == 3 || edge == 7 || edge == 8;
    const bool moveRight = edge == 4 || edge == 5 || edge == 6;
    const bool moveTop = edge == 1 || edge == 6 || edge == 7;
    const bool moveBottom = edge == 2 || edge == 5 || edge == 8;
    // The moving edge stops where the frame reaches its minimum size.
    if (moveLeft)
        l = qMin(p.x(), r - minWidth);
    if (moveRight)
        r = qMax(p.x(), l + minWidth);
    if (moveTop)
        t = qMin(p.y(), bt - minHeight);
    if (moveBottom)
        bt = qMax(p.y(), t + minHeight);
    // The resized frame is not clamped to the monitor here.
    const QRect next(l, t, r - l, bt - t);
    if (next == frame)
        return;
    const bool widthChanged = next.width() != frame.width();
    frame = next;
    // The toolbar width is reset only when the width changes; the size label is updated on every
    // change.
    if (widthChanged)
        toolbar->setFixedWidth(frame.width() + 2 * b);
    const QRect record = getRect();
    sizeLbl->setText(QStringLiteral("%1x%2").arg(record.width()).arg(record.height()));
    frameChanged();
}

void AreasControlWeidget::moveBy(const QPoint &delta)
{
    // Only the frame is moved here: the toolbar is then placed by its rule
    // (above the frame, or below it near the screen's top), so it stays
    // attached to the frame and under the pointer while the frame can move.
    int top = pressFrame.top() + delta.y();
    // The offset from the press point is applied to the frame as it was at the press, so repeated
    // moves do not add up errors.
    int left = pressFrame.left() + delta.x();
    // A negative position is clamped to 0, and a frame that would cross the right or bottom edge
    // is pinned to it. For example, a height of 300 starting at top 700 and moved by 200 on a
    // 1080-high monitor stops at top 780.
    if (top < 1)
        top = 0;
    if (left < 1)
        left = 0;
    if (pressFrame.top() + pressFrame.height() + delta.y() > screenHeight)
        top = screenHeight - pressFrame.height();
    if (pressFrame.left() + pressFrame.width() + delta.x() > screenWidth)
        left = screenWidth - pressFrame.width();
    const QRect next(left, top, pressFrame.width(), pressFrame.height());
    if (next == frame)
        return;
    frame = next;
    frameChanged();
}

bool AreasControlWeidget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // The press point and the frame at that moment are stored, and the press is consumed.
        toolbarDragging = true;
        pressGlobalPos = mouse->globalPos();
        pressFrame = frame;
        return true;
    }
    case QEvent::MouseMove: {
        if (!toolbarDragging)
            break;
        auto *mouse = static_cast<QMouseEvent *>(event);
        // While recording, the drag is still consumed, but the frame does not move.
        if (editable)
            moveBy(mouse->globalPos() - pressGlobalPos);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Other buttons, and releases without a drag, go on to the base class.
        if (mouse->button() != Qt::LeftButton || !toolbarDragging)
            break;
        toolbarDragging = false;
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void AreasControlWeidget::onClose()
{
    const int state = Recorder::instance()->state();
    // While recording is being prepared, closing is refused with a notice.
    if (state == RecordStateReady) {
        ExMessageBox box(toolbar);
        box.setTitle(QStringLiteral("提示"));
        box.setContent(QStringLiteral("录制准备中!"));
        box.exec();
        return;
    }
    // A recording or paused session is stopped only when a panel has been set.
    if ((state == RecordStateRecording || state == RecordStatePaused) && panel)
        RecordingSession::instance()->stop();
    if (panel) {
        panel->setRegionRect(QRect());
        MainWindow::instance()->showModePanel();
    }
    // A failed start leaves the frame locked; the next selection starts afresh.
    onStopRecord();
    toolbar->hide();
    hide();
}

void AreasControlWeidget::onProgress(int64_t curTime)
{
    // The time text comes from the panel class's formatter, so both places show it the same way.
    timeLbl->setText(RecordWidget::progressText(curTime));
}

void AreasControlWeidget::onReadyRecord()
{
    timeLbl->setText(QStringLiteral("00:00:00"));
    // Preparing resets the time, locks the frame and disables start until onStopRecord.
    setEditable(false);
    startBtn->setEnabled(false);
}

void AreasControlWeidget::onStartRecord()
{
    // Recording shows pause and stop in place of start.
    startBtn->hide();
    resumeBtn->hide();
    pauseBtn->show();
    stopBtn->show();
}

void AreasControlWeidget::onPuaseRecord()
{
    resumeBtn->show();
    pauseBtn->hide();
}

void AreasControlWeidget::onPuaseStartRecord()
{
    resumeBtn->hide();
    pauseBtn->show();
}

void AreasControlWeidget::onStopRecord()
{
    timeLbl->setText(QStringLiteral("00:00:00"));
    // Stopping unlocks the frame and restores the toolbar to its first state, with only start and
    // close showing.
    setEditable(true);
    startBtn->setEnabled(true);
    startBtn->show();
    resumeBtn->hide();
    pauseBtn->hide();
    stopBtn->hide();
}
