/*
 * Builds the record control panel and passes every button press and hotkey on to the
 * RecordingSession singleton, which alone changes the recording's state. The panel learns that
 * state back through the session's stateChanged signal and redraws its buttons in showState, while
 * the session's progress signal drives the elapsed-time label. The hotkeys are read from
 * ProjectSettings once, at construction, and wrapped in a RecordHotkeys object whose getters the
 * rest of the interface uses.
 */
#include "ui/RecordWidget.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "app/Utils.h"
#include "logger/Logger.h"
#include "platform/hotkey/GlobalHotkey.h"
#include "platform/hotkey/RecordHotkeys.h"
#include "ui/audio/AudioTrayNotices.h"
#include "ui/audio/MicrophoneWidget.h"
#include "ui/audio/SystemSoundWidget.h"
#include "ui/base/UiSupport.h"
#include "ui/camera/CameraWidget.h"
#include "ui/session/RecordingSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

RecordWidget::RecordWidget(QWidget *parent)
    : QWidget(parent)
{
    // The constructor keeps this order: support set-up and meta types, then the widgets, then the
    // idle buttons, then the session connections, so every widget exists before the first
    // stateChanged or progress arrives.
    uiInitSupport();
    registerRecordMetaTypes();
    buildLayout();
    showIdleButtons();

    // The panel holds no pointer to the session; each slot asks instance() again.
    RecordingSession *session = RecordingSession::instance();
    connect(startBtn, &QPushButton::clicked, this, &RecordWidget::onStartRecord);
    connect(pauseStartBtn, &QPushButton::clicked, this, &RecordWidget::onPauseStartRecord);
    connect(pauseBtn, &QPushButton::clicked, this, &RecordWidget::onPauseRecord);
    connect(stopBtn, &QPushButton::clicked, this, &RecordWidget::onStopRecord);
    connect(session, &RecordingSession::progress, this, &RecordWidget::onProgress);
    connect(session, &RecordingSession::stateChanged, this, &RecordWidget::showState);

    // setupHotkeys reads the key settings at this point, once per panel.
    setupHotkeys();
    // Sound events of a recording are told in the tray from now on.
    AudioTrayNotices::instance();
}

void RecordWidget::buildLayout()
{
    // The sizes pass through uiScale so they follow the display scale: %1 is the back button's
    // corner radius, %2 its font size, %3 the time label's font size. The start button's text is
    // made transparent so the text set on it later does not draw over its image.
    setStyleSheet(
        QStringLiteral("QPushButton#backBtn{color:white;background:transparent;border:1px solid #686972;"
                       "border-radius:%1px;font-family:\"微软雅黑\";font-size:%2px;}"
                       "QPushButton#backBtn:hover{color:#14E2AA;border-color:#14E2AA;}"
                       "QLabel#timeLabel{color:white;font-family:\"微软雅黑\";font-size:%3px;}"
                       "QPushButton#startBtn{color:transparent;}")
            .arg(uiScale(3))
            .arg(uiScale(12))
            .arg(uiScale(30)));
    backBtn = new QPushButton(QStringLiteral("返回"), this);
    backBtn->setObjectName(QStringLiteral("backBtn"));
    backBtn->setFixedSize(uiScale(70), uiScale(24));
    backBtn->setCursor(Qt::PointingHandCursor);

    systemSoundWidget = new SystemSoundWidget(this);
    microphoneWidget = new MicrophoneWidget(this);
    cameraWidget = new CameraWidget(this, this);
    // The three source controls share one fixed size so the bottom row spaces them evenly.
    for (QWidget *control : { static_cast<QWidget *>(systemSoundWidget),
             static_cast<QWidget *>(microphoneWidget), static_cast<QWidget *>(cameraWidget) })
        control->setFixedSize(uiScale(150), uiScale(100));

    timeLabel = new QLabel(QStringLiteral("00:00:00"), this);
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    timeLabel->setFixedSize(uiScale(180), uiScale(60));
    timeLabel->setAlignment(Qt::AlignCenter);

    // Every image button gets a square fixed size through uiScale and a style that swaps the
    // normal image for the hover image; start is 104 across, the other three 50.
    auto imageButton = [this](const QString &name, const QString &normal, const QString &hover, int size) {
        auto *button = new QPushButton(this);
        button->setObjectName(name);
        button->setFixedSize(uiScale(size), uiScale(size));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(uiButtonImageStyle(QStringLiteral("QPushButton#") + name, normal, hover));
        return button;
    };
    startBtn = imageButton(QStringLiteral("startBtn"), QStringLiteral("start-record-normal"),
        QStringLiteral("start-record-hover"), 104);
    startBtn->setText(QStringLiteral("开始"));
    startBtn->setToolTip(QStringLiteral("开始"));
    pauseStartBtn = imageButton(QStringLiteral("pauseStartBtn"), QStringLiteral("pause-start-normal"),
        QStringLiteral("pause-start-hover"), 50);
    pauseStartBtn->setToolTip(QStringLiteral("开始"));
    pauseBtn = imageButton(
        QStringLiteral("pauseBtn"), QStringLiteral("pause-normal"), QStringLiteral("pause-hover"), 50);
    pauseBtn->setToolTip(QStringLiteral("暂停"));
    stopBtn = imageButton(
        QStringLiteral("stopBtn"), QStringLiteral("stop-normal"), QStringLiteral("stop-hover"), 50);
    stopBtn->setToolTip(QStringLiteral("停止"));

    auto *separator = new QWidget(this);
    separator->setFixedWidth(1);
    // WA_StyledBackground is needed for a plain QWidget to paint the background-color of its style
    // sheet; the one-pixel strip divides the source controls from the time and record buttons.
    separator->setAttribute(Qt::WA_StyledBackground);
    separator->setStyleSheet(QStringLiteral("background-color:rgb(3,3,4);"));

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, uiScale(8), 0, 0);
    top->addSpacing(uiScale(30));
    top->addWidget(backBtn);
    top->addStretch();

    // All four record buttons sit in this one row, and showState shows only those that apply to
    // the session's state.
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(microphoneWidget);
    bottom->addSpacing(uiScale(50));
    bottom->addWidget(systemSoundWidget);
    bottom->addSpacing(uiScale(50));
    bottom->addWidget(cameraWidget);
    bottom->addStretch();
    bottom->addWidget(separator);
    bottom->addStretch();
    bottom->addWidget(timeLabel);
    bottom->addWidget(startBtn);
    bottom->addWidget(pauseBtn);
    bottom->addWidget(pauseStartBtn);
    bottom->addSpacing(uiScale(20));
    bottom->addWidget(stopBtn);
    bottom->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addLayout(bottom);
}

void RecordWidget::setupHotkeys()
{
    ProjectSettings *settings = ProjectSettings::instance();
    // Each hotkey is the settings' modifier text and key text joined by "+", for example
    // "Ctrl+F1", parsed as native text by QKeySequence; text that does not parse gives an empty
    // sequence.
    const QString startText
        = settings->getStartAndPauseControl() + QStringLiteral("+") + settings->getStartAndPauseKey();
    LOG_DEBUG() << "start hotkey:" << startText;
    const QString stopText = settings->getStopControl() + QStringLiteral("+") + settings->getStopKey();
    LOG_DEBUG() << "stop hotkey:" << stopText;
    const QString replayText = settings->getSaveReplayControl() + QStringLiteral("+") + settings->getSaveReplayKey();
    LOG_DEBUG() << "save replay hotkey:" << replayText;
    hotkeys = new RecordHotkeys(QKeySequence::fromString(startText, QKeySequence::NativeText),
        QKeySequence::fromString(stopText, QKeySequence::NativeText),
        QKeySequence::fromString(replayText, QKeySequence::NativeText), this);
    connect(hotkeys->startAndPauseKey(), &GlobalHotkey::activated, this, &RecordWidget::onHotkeyStartRecord);
    connect(hotkeys->stopKey(), &GlobalHotkey::activated, this, &RecordWidget::onHotKeyStopRecord);
    connect(hotkeys->saveReplayKey(), &GlobalHotkey::activated, this, &RecordWidget::onHotkeySaveReplay);
    connect(hotkeys, &RecordHotkeys::settled, this, &RecordWidget::hotkeysSettled);
}

// These getters use hotkeys, which is null until setupHotkeys has run in the constructor.
GlobalHotkey *RecordWidget::saveReplayHotkey() const
{
    return hotkeys->saveReplayKey();
}

GlobalHotkey *RecordWidget::startAndPauseHotkey() const
{
    return hotkeys->startAndPauseKey();
}

GlobalHotkey *RecordWidget::stopHotkey() const
{
    return hotkeys->stopKey();
}

bool RecordWidget::hotkeysThroughPortal() const
{
    return hotkeys->throughPortal();
}

bool RecordWidget::isRefused(const GlobalHotkey *hotkey)
{
    return RecordHotkeys::isRefused(hotkey);
}

QStringList RecordWidget::refusedHotkeys() const
{
    return hotkeys->refused();
}

// The label is reset so a new recording does not open showing the last one's time, and the start
// button is left as the only visible control.
void RecordWidget::showIdleButtons()
{
    timeLabel->setText(QStringLiteral("00:00:00"));
    startBtn->show();
    timeLabel->hide();
    pauseBtn->hide();
    pauseStartBtn->hide();
    stopBtn->hide();
}

void RecordWidget::showState(int state)
{
    // The previous state is kept because entering recording differs by origin. Trace: Ready to
    // Recording hides start and shows 00:00:00, stop and pause; Recording to Paused swaps pause
    // for the resume button; Paused to Recording swaps them back and keeps the elapsed time shown.
    const int before = shownState;
    shownState = state;
    switch (state) {
    case RecordStateIdle:
        showIdleButtons();
        break;
    case RecordStateRecording:
        startBtn->hide();
        if (before == RecordStateReady) {
            timeLabel->setText(QStringLiteral("00:00:00"));
            timeLabel->show();
            stopBtn->show();
        }
        pauseBtn->show();
        pauseStartBtn->hide();
        break;
    case RecordStatePaused:
        startBtn->hide();
        pauseStartBtn->show();
        pauseBtn->hide();
        break;
    default: // the countdown: the panel stays as it is
        break;
    }
}

void RecordWidget::fitToMode(int mode)
{
    // The camera control is the only part that depends on the mode; it is hidden for sound-only
    // and shown for every other mode.
    cameraWidget->setVisible(mode != RecordModeSoundOnly);
}

int RecordWidget::recordState() const
{
    // The state is asked of the session each time; shownState is only the last state the panel
    // drew.
    return RecordingSession::instance()->state();
}

void RecordWidget::stopForExit()
{
    RecordingSession::instance()->stopForExit();
}

// While recording or paused this is the last progress text shown; in idle it reads 00:00:00,
// because showIdleButtons resets it.
QString RecordWidget::timeText() const
{
    return timeLabel->text();
}

void RecordWidget::setRegionRect(const QRect &rect)
{
    RecordingSession::instance()->setRegionRect(rect);
}

void RecordWidget::onHotkeyStartRecord()
{
    RecordingSession::instance()->onHotkeyStartRecord();
}

void RecordWidget::onHotKeyStopRecord()
{
    RecordingSession::instance()->onHotKeyStopRecord();
}

void RecordWidget::onHotkeySaveReplay()
{
    LOG_DEBUG() << "shotcut save replay";
    RecordingSession::instance()->saveReplay();
}

void RecordWidget::onStartRecord()
{
    RecordingSession::instance()->start();
}

void RecordWidget::onPauseRecord()
{
    RecordingSession::instance()->pause();
}

void RecordWidget::onPauseStartRecord()
{
    // The resume button is pauseStartBtn; its click resumes the paused session.
    RecordingSession::instance()->resume();
}

void RecordWidget::onStopRecord()
{
    RecordingSession::instance()->stop();
}

void RecordWidget::onProgress(int64_t curTime)
{
    timeLabel->setText(progressText(curTime));
}

void RecordWidget::onCloseCamera()
{
    // The camera is turned off through the camera control's own off handler, so it takes the same
    // path as the user's off action.
    cameraWidget->onCameraOffTriggered();
}

// Static, so code without a panel can format a duration the same way the label does.
QString RecordWidget::progressText(int64_t curTime)
{
    return formatDuration(double(curTime));
}
