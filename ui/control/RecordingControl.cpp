/*
 * Shows a small top-level recording bar with the elapsed time and pause, resume and stop buttons.
 * It appears only when neededHere finds no global key grab, portal shortcut or system tray and the
 * recording is not a region one. A 200 ms timer calls follow, which reads the record panel's state
 * and time text, swaps the pause and resume buttons, and places the bar at the top middle of the
 * primary screen when it first appears. The bar hides once recording ends or it is no longer
 * needed. The buttons call RecordingSession directly, and the bar is moved by dragging its
 * background.
 */
#include "ui/control/RecordingControl.h"

#include "app/RecordMode.h"
#include "engine/video/RecordTypes.h"
#include "logger/Logger.h"
#include "platform/desktop/Desktop.h"
#include "ui/RecordWidget.h"
#include "ui/session/RecordingSession.h"
#include "ui/base/UiSupport.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// Builds a scaled 22 by 22 button drawn entirely by its image; the object name in the selector
// keeps the rule from reaching other widgets.
QPushButton *imageButton(QWidget *parent, const QString &name, const QString &image, const QString &tip)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setFixedSize(uiScale(22), uiScale(22));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton#%1{border-image:url(\"%2\");background:transparent;}")
                              .arg(name, uiImage(image)));
    return button;
}

} // namespace

RecordingControl::RecordingControl(RecordWidget *panel)
    // A window of its own, not a tool window: a window manager minimises a
    // tool window with the program's main window (KWin does), and this one
    // must stay while the main window is minimised.
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , panel(panel)
{
    setObjectName(QStringLiteral("recordingControl"));
    setWindowTitle(QStringLiteral("录制控制"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("QWidget#recordingControl{background-color:#212332;border:1px solid #303139;}"
                       "QLabel{color:#D2D2D2;font-family:\"微软雅黑\";font-size:%1px;}")
            .arg(uiScale(14)));
    setFixedSize(uiScale(190), uiScale(36));

    timeLbl = new QLabel(QStringLiteral("00:00:00"), this);
    timeLbl->setObjectName(QStringLiteral("recordingControlTime"));
    pauseBtn = imageButton(this, QStringLiteral("recordingControlPause"), QStringLiteral("tool-pause"),
        QStringLiteral("暂停录制"));
    resumeBtn = imageButton(this, QStringLiteral("recordingControlResume"),
        QStringLiteral("tool-pause-start"), QStringLiteral("继续录制"));
    stopBtn = imageButton(this, QStringLiteral("recordingControlStop"), QStringLiteral("tool-stop"),
        QStringLiteral("停止录制"));
    // Starts in the recording state; follow swaps pause and resume on each tick.
    resumeBtn->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(uiScale(12), 0, uiScale(10), 0);
    layout->setSpacing(uiScale(10));
    layout->addWidget(timeLbl);
    layout->addStretch();
    layout->addWidget(pauseBtn);
    layout->addWidget(resumeBtn);
    layout->addWidget(stopBtn);

    RecordingSession *session = RecordingSession::instance();
    // The buttons talk to the session rather than the panel, and the bar sees the result on its
    // next poll.
    connect(pauseBtn, &QPushButton::clicked, session, &RecordingSession::pause);
    connect(resumeBtn, &QPushButton::clicked, session, &RecordingSession::resume);
    connect(stopBtn, &QPushButton::clicked, session, &RecordingSession::stop);

    poll = new QTimer(this);
    // At 200 ms, the time label and buttons lag the panel by at most a fifth of a second.
    poll->setInterval(200);
    connect(poll, &QTimer::timeout, this, &RecordingControl::follow);
    poll->start();
}

bool RecordingControl::neededHere(const RecordWidget *panel)
{
    // Any other way to reach the program (global key grabs, portal shortcuts or a tray icon) means
    // the bar is not needed.
    if (Desktop::capabilities().keyGrabsEverywhere || panel->hotkeysThroughPortal() || QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    // The region's own toolbar stays on top through the recording.
    return RecordModeHolder::get() != RecordModeRegion;
}

void RecordingControl::follow()
{
    const int state = panel->recordState();
    const bool recording = state == RecordStateRecording || state == RecordStatePaused;
    // The bar hides once the state leaves recording or paused, or once the desktop offers another
    // way to stop; the log line is written only when the bar actually hides.
    if (!recording || !neededHere(panel)) {
        if (isVisible()) {
            LOG_DEBUG() << "recording control hidden";
            hide();
        }
        return;
    }
    // The time and buttons are refreshed on every tick while the bar is shown, not only when it
    // first appears.
    timeLbl->setText(panel->timeText());
    pauseBtn->setVisible(state == RecordStateRecording);
    resumeBtn->setVisible(state == RecordStatePaused);
    // The bar is positioned only when it appears, so a position the user drags it to holds until
    // it hides and shows again.
    if (!isVisible()) {
        // Top middle of the primary screen, clear of most panels and docks.
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Centred horizontally, 8 scaled pixels below the top: in a 1920-wide area starting at
            // x 0, a 190-wide bar goes to x 865.
            move(area.center().x() - width() / 2, area.top() + uiScale(8));
        }
        LOG_INFO() << "no global shortcut or tray reaches the program: recording control shown";
        show();
        raise();
    }
}

// Dragged by its background, out of the way of what is being recorded.
void RecordingControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragFrom = event->globalPos() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void RecordingControl::mouseMoveEvent(QMouseEvent *event)
{
    // The window moves only while the left button is held, using the offset from the last left
    // press.
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPos() - dragFrom);
    QWidget::mouseMoveEvent(event);
}
