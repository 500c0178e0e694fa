#include "ui/RecordWidget.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "app/RecordWindow.h"
#include "app/Utils.h"
#include "engine/audio/AudioRecorder.h"
#include "engine/video/FileFinisher.h"
#include "engine/video/Recorder.h"
#include "logger/Logger.h"
#include "platform/hotkey/GlobalHotkey.h"
#include "platform/wayland/PortalGlobalShortcuts.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/x11/MouseHook.h"
#include "ui/CountdownWidget.h"
#include "ui/MainWindow.h"
#include "ui/RecordScreens.h"
#include "ui/WatermarkImageCheck.h"
#include "ui/audio/AudioStartCheck.h"
#include "ui/audio/AudioTrayNotices.h"
#include "ui/audio/MicrophoneWidget.h"
#include "ui/audio/SystemSoundWidget.h"
#include "ui/base/ExMessageBox.h"
#include "ui/base/UiSupport.h"
#include "ui/camera/CameraDisplayWidget.h"
#include "ui/camera/CameraWidget.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cerrno>

RecordWidget::RecordWidget(QWidget *parent)
    : QWidget(parent)
{
    uiInitSupport();
    registerRecordMetaTypes();
    buildLayout();
    showIdleButtons();

    connect(startBtn, &QPushButton::clicked, this, &RecordWidget::onStartRecord);
    connect(pauseStartBtn, &QPushButton::clicked, this, &RecordWidget::onPauseStartRecord);
    connect(pauseBtn, &QPushButton::clicked, this, &RecordWidget::onPauseRecord);
    connect(stopBtn, &QPushButton::clicked, this, &RecordWidget::onStopRecord);
    connect(Recorder::instance(), &Recorder::progress, this, &RecordWidget::onProgress, Qt::QueuedConnection);
    connect(AudioRecorder::instance(), &AudioRecorder::progress, this, &RecordWidget::onProgress,
        Qt::QueuedConnection);
    connect(FileFinisher::instance(), &FileFinisher::finished, this, &RecordWidget::onFileFinished);
    connect(Recorder::instance(), &Recorder::outputFailed, this, &RecordWidget::onOutputFailed,
        Qt::QueuedConnection);
    connect(AudioRecorder::instance(), &AudioRecorder::outputFailed, this, &RecordWidget::onOutputFailed,
        Qt::QueuedConnection);

    setupHotkeys();
    // Sound events of a recording are told in the tray from now on.
    AudioTrayNotices::instance();
}

void RecordWidget::buildLayout()
{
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
    for (QWidget *control : { static_cast<QWidget *>(systemSoundWidget),
             static_cast<QWidget *>(microphoneWidget), static_cast<QWidget *>(cameraWidget) })
        control->setFixedSize(uiScale(150), uiScale(100));

    timeLabel = new QLabel(QStringLiteral("00:00:00"), this);
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    timeLabel->setFixedSize(uiScale(180), uiScale(60));
    timeLabel->setAlignment(Qt::AlignCenter);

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
    separator->setAttribute(Qt::WA_StyledBackground);
    separator->setStyleSheet(QStringLiteral("background-color:rgb(3,3,4);"));

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, uiScale(8), 0, 0);
    top->addSpacing(uiScale(30));
    top->addWidget(backBtn);
    top->addStretch();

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
    const QString startText
        = settings->getStartAndPauseControl() + QStringLiteral("+") + settings->getStartAndPauseKey();
    LOG_DEBUG() << "start hotkey:" << startText;
    startAndPauseKey = new GlobalHotkey(QKeySequence::fromString(startText, QKeySequence::NativeText), false);
    if (!startAndPauseKey->setRegistered(true))
        LOG_WARNING() << "startAndPauseHotkey failed";

    const QString stopText = settings->getStopControl() + QStringLiteral("+") + settings->getStopKey();
    LOG_DEBUG() << "stop hotkey:" << stopText;
    stopKey = new GlobalHotkey(QKeySequence::fromString(stopText, QKeySequence::NativeText), false);
    if (!stopKey->setRegistered(true))
        LOG_WARNING() << "stopHotkey failed";

    connect(startAndPauseKey, &GlobalHotkey::activated, this, &RecordWidget::onHotkeyStartRecord);
    connect(stopKey, &GlobalHotkey::activated, this, &RecordWidget::onHotKeyStopRecord);
    if (isWaylandSession())
        setupPortalShortcuts();
}

// On Wayland the X11 grabs above work only while one of our windows has the
// focus. Where the desktop offers the GlobalShortcuts portal, the same keys
// are asked for there; the grabs stay in force until the desktop has bound
// them, and for good when it does not.
void RecordWidget::setupPortalShortcuts()
{
    const uint version = PortalGlobalShortcuts::portalVersion();
    if (version == 0) {
        LOG_INFO() << "no global shortcuts portal: X11 key grabs, keys need the program's focus";
        return;
    }
    portalShortcuts = new PortalGlobalShortcuts(this);
    connect(portalShortcuts, &PortalGlobalShortcuts::bound, this, &RecordWidget::onPortalShortcutsBound);
    // A portal shortcut does what the X11 hotkey's activated() does, including
    // what the settings dialog connects to it.
    connect(portalShortcuts, &PortalGlobalShortcuts::activated, this, [this](const QString &id) {
        if (id == QLatin1String("start-pause"))
            emit startAndPauseKey->activated();
        else if (id == QLatin1String("stop"))
            emit stopKey->activated();
    });
    LOG_DEBUG() << "GlobalShortcuts portal version" << version;
    const QList<PortalGlobalShortcuts::Shortcut> shortcuts
        = { { QStringLiteral("start-pause"), QStringLiteral("开始/暂停录制"), startAndPauseKey->shortcut() },
              { QStringLiteral("stop"), QStringLiteral("停止录制"), stopKey->shortcut() } };
    if (!portalShortcuts->bind(shortcuts))
        onPortalShortcutsBound(false);
}

void RecordWidget::onPortalShortcutsBound(bool ok)
{
    if (ok) {
        LOG_INFO() << "global shortcuts through the portal:"
                   << PortalGlobalShortcuts::triggerText(startAndPauseKey->shortcut())
                   << PortalGlobalShortcuts::triggerText(stopKey->shortcut());
        // The desktop delivers the keys now; a grab as well could act twice on one press.
        startAndPauseKey->setRegistered(false);
        stopKey->setRegistered(false);
        return;
    }
    LOG_INFO() << "global shortcuts portal not used (" << portalShortcuts->errorText()
               << "): X11 key grabs, keys need the program's focus";
    for (GlobalHotkey *hotkey : { startAndPauseKey, stopKey }) {
        if (!hotkey->isRegistered() && !hotkey->shortcut().isEmpty())
            hotkey->setRegistered(true);
    }
}

bool RecordWidget::hotkeysThroughPortal() const
{
    return portalShortcuts && portalShortcuts->isBound();
}

bool RecordWidget::isRefused(const GlobalHotkey *hotkey)
{
    return hotkey && !hotkey->isRegistered() && QGuiApplication::platformName() == QLatin1String("xcb");
}

QStringList RecordWidget::refusedHotkeys() const
{
    QStringList refused;
    if (hotkeysThroughPortal())
        return refused;
    for (const GlobalHotkey *hotkey : { startAndPauseKey, stopKey }) {
        if (isRefused(hotkey))
            refused << hotkey->shortcut().toString(QKeySequence::PortableText);
    }
    return refused;
}

void RecordWidget::showIdleButtons()
{
    timeLabel->setText(QStringLiteral("00:00:00"));
    startBtn->show();
    timeLabel->hide();
    pauseBtn->hide();
    pauseStartBtn->hide();
    stopBtn->hide();
}

void RecordWidget::fitToMode(int mode)
{
    cameraWidget->setVisible(mode != RecordModeSoundOnly);
}

bool RecordWidget::soundOnlyActive() const
{
    if (active != Active::None)
        return active == Active::Sound;
    return RecordModeHolder::get() == RecordModeSoundOnly;
}

int RecordWidget::recordState() const
{
    return soundOnlyActive() ? AudioRecorder::instance()->state() : Recorder::instance()->state();
}

QString RecordWidget::timeText() const
{
    return timeLabel->text();
}

void RecordWidget::onHotkeyStartRecord()
{
    LOG_DEBUG() << "shotcut start";
    if (RecordModeHolder::get() == RecordModeNone && active == Active::None)
        return;
    // One key starts, pauses and resumes; during the countdown it does nothing.
    switch (recordState()) {
    case RecordStateIdle:
        onStartRecord();
        break;
    case RecordStateRecording:
        onPauseRecord();
        break;
    case RecordStatePaused:
        onPauseStartRecord();
        break;
    default:
        break;
    }
}

void RecordWidget::onHotKeyStopRecord()
{
    LOG_DEBUG() << "shotcut stop";
    if (RecordModeHolder::get() == RecordModeNone && active == Active::None)
        return;
    const int state = recordState();
    if (state == RecordStateRecording || state == RecordStatePaused)
        onStopRecord();
}

void RecordWidget::onStartRecord()
{
    const int mode = RecordModeHolder::get();
    // Nothing new starts while the program waits to exit.
    if (mode == RecordModeNone || MainWindow::instance()->isQuitting())
        return;
    // A session being prepared or running is never initialised again.
    if (Recorder::instance()->state() != RecordStateIdle
        || AudioRecorder::instance()->state() != RecordStateIdle)
        return;
    // No region chosen (selection abandoned or frame closed): nothing to record.
    if (mode == RecordModeRegion && regionRect.isEmpty())
        return;
    ProjectSettings *settings = ProjectSettings::instance();
    const QDateTime now = QDateTime::currentDateTime();
    const QString saveDir = getSaveDir();
    // Room for a useful recording and for finishing it; below that a start
    // would only fill the disk.
    const qint64 freeBytes = freeDiskBytes(saveDir);
    if (freeBytes >= 0 && freeBytes < (qint64(settings->getMinFreeSpaceToStartMiB()) << 20)) {
        LOG_WARNING() << "free space too low to start,bytes=" << freeBytes << "dir:" << saveDir;
        notice(QStringLiteral("磁盘空间不足!"));
        return;
    }

    if (mode == RecordModeSoundOnly) {
        if (!settings->getMicrophoneStatus() && !settings->getSpeakerStatus()) {
            notice(QStringLiteral("录音开关已关闭!"));
            return;
        }
        if (!AudioStartCheck::confirm(MainWindow::instance(), true))
            return;
        const RecordFile file = makeRecordFile(mode, now, saveDir);
        LOG_DEBUG() << "filePath: " << file.filePath;
        if (!AudioRecorder::instance()->Init(file)) {
            LOG_ERROR() << "AudioRecorder init error";
            notice(QStringLiteral("录制初始化失败!"));
            return;
        }
        active = Active::Sound;
        emit hideMainWidget();
        AudioRecorder::instance()->setState(RecordStateReady);
        startCountdown();
        return;
    }

    if (!AudioStartCheck::confirm(MainWindow::instance(), false))
        return;
    const WatermarkStart watermark = checkWatermarkBeforeStart(MainWindow::instance());
    if (watermark == WatermarkStart::Cancel)
        return;
    Recorder::instance()->setWatermarkOffForNextInit(watermark == WatermarkStart::WithoutWatermark);

    RecordFile file = makeRecordFile(mode, now, saveDir);
    QSize output;
    RecordArea area;
    // The region toolbar keeps regionRect up to date and is wired to the
    // region signals when the selection is handed to it.
    if (mode == RecordModeRegion)
        emit readyRecord();
    // Screens are read now, not when the panel was built: a monitor may have
    // been plugged in or changed its mode since.
    const bool wholeScreen = mode == RecordModeFullScreen || mode == RecordModeGame;
    const QRect screen = wholeScreen ? RecordScreens::fullScreenRect(settings->getRecordScreen()) : QRect();
    if (wholeScreen && screen.isEmpty()) {
        LOG_ERROR() << "Recorder init error,no screen to record";
        notice(QStringLiteral("录制初始化失败!\n无法读取屏幕画面"));
        return;
    }
    QRect region = mode == RecordModeRegion ? RecordScreens::regionDeviceRect(regionRect) : QRect();
    if (mode == RecordModeWindow && !RecordScreens::windowDeviceRect(&region)) {
        LOG_ERROR() << "window to record is gone";
        notice(QStringLiteral("录制的窗口已关闭，请重新选择窗口!"));
        return;
    }
    LOG_DEBUG() << "record screen" << screen << "region" << regionRect << "->" << region;
    modeGeometry(mode, settings->getVideoQuality(), screen, settings->getMouseFollowResolution(), region,
        &output, &area);
    file.width = output.width();
    file.height = output.height();
    LOG_DEBUG() << "filePath: " << file.filePath;
    if (!Recorder::instance()->Init(file, area)) {
        LOG_ERROR() << "Recorder init error";
        notice(QStringLiteral("录制初始化失败!\n") + Recorder::instance()->initFailure());
        return;
    }
    active = Active::Video;
    if (settings->getIsMouseEffect()) {
        mouseHookInstalled = MouseHook::install();
        if (!mouseHookInstalled)
            LOG_WARNING() << "mouse hook install failed";
    }
    emit hideMainWidget();
    Recorder::instance()->setState(RecordStateReady);
    startCountdown();
}

void RecordWidget::notice(const QString &text)
{
    LOG_INFO() << "notice:" << text;
    ExMessageBox box(MainWindow::instance());
    box.setTitle(QStringLiteral("提示"));
    box.setContent(text);
    box.exec();
}

void RecordWidget::startCountdown()
{
    auto *countdown = new CountdownWidget(nullptr);
    countdown->setFixedSize(uiScale(300), uiScale(300));
    countdown->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    countdown->setAttribute(Qt::WA_TranslucentBackground);
    countdown->setAttribute(Qt::WA_DeleteOnClose);
    // On the monitor being recorded, where the user is looking.
    const QRect screen = RecordScreens::countdownScreen(
        active == Active::Video ? RecordModeHolder::get() : RecordModeSoundOnly,
        ProjectSettings::instance()->getRecordScreen(), regionRect);
    countdown->move(screen.center() - QPoint(countdown->width() / 2, countdown->height() / 2));
    connect(countdown, &CountdownWidget::started, this, &RecordWidget::onStarted);
    countdown->show();
}

void RecordWidget::onStarted()
{
    LOG_DEBUG() << "onStarted";
    // A session stopped during the countdown (quit) must not be resumed.
    if (active == Active::None || recordState() != RecordStateReady)
        return;
    if (active == Active::Video && RecordModeHolder::get() == RecordModeRegion)
        emit startRecord();
    startBtn->hide();
    timeLabel->setText(QStringLiteral("00:00:00"));
    timeLabel->show();
    pauseBtn->show();
    pauseStartBtn->hide();
    stopBtn->show();
    // While the screen is in the picture the program's own window stays out
    // of it (minimised; the hotkeys, the tray or the on-top control reach
    // it). A sound, camera or single-window recording shows none of the
    // screen, so the window comes back with the time and the controls.
    const int mode = RecordModeHolder::get();
    const bool screenInPicture = active == Active::Video
        && (mode == RecordModeFullScreen || mode == RecordModeGame || mode == RecordModeRegion
            || mode == RecordModeMouseFollow);
    if (!screenInPicture)
        emit showMainWidget();
    if (active == Active::Sound)
        AudioRecorder::instance()->resume();
    else
        Recorder::instance()->resume();
}

void RecordWidget::onPauseRecord()
{
    if (recordState() != RecordStateRecording)
        return;
    startBtn->hide();
    pauseStartBtn->show();
    pauseBtn->hide();
    if (soundOnlyActive()) {
        AudioRecorder::instance()->pause();
    } else {
        Recorder::instance()->pause();
        if (RecordModeHolder::get() == RecordModeRegion)
            emit pauseRecord();
    }
}

void RecordWidget::onPauseStartRecord()
{
    if (recordState() != RecordStatePaused)
        return;
    startBtn->hide();
    pauseStartBtn->hide();
    pauseBtn->show();
    if (soundOnlyActive()) {
        AudioRecorder::instance()->resume();
    } else {
        Recorder::instance()->resume();
        if (RecordModeHolder::get() == RecordModeRegion)
            emit pauseStartRecord();
    }
}

void RecordWidget::onStopRecord()
{
    finishRecording(0);
}

void RecordWidget::onOutputFailed(int errorCode)
{
    // A late report of a session already stopped changes nothing.
    finishRecording(errorCode);
}

QString RecordWidget::writeErrorText(int errorCode)
{
    return errorCode == ENOSPC ? QStringLiteral("磁盘空间不足，录制已停止!")
                               : QStringLiteral("录制文件写入失败，录制已停止!");
}

bool RecordWidget::stopActive()
{
    if (mouseHookInstalled) {
        MouseHook::remove();
        mouseHookInstalled = false;
    }
    const bool sound = active == Active::Sound;
    active = Active::None;
    // The file is finished in the background: a long recording's index (or
    // copy) and its sync take seconds the window must not wait for.
    if (sound)
        return AudioRecorder::instance()->stopAndFinishLater();
    const bool handed = Recorder::instance()->stopAndFinishLater();
    if (RecordModeHolder::get() == RecordModeRegion)
        emit stopRecord();
    return handed;
}

void RecordWidget::finishRecording(int errorCode)
{
    // Nothing to finish: no row may be added for a session that never ran.
    if (active == Active::None || recordState() == RecordStateIdle)
        return;
    showIdleButtons();
    const bool sound = active == Active::Sound;
    const bool handed = stopActive();
    const RecordFile file
        = sound ? AudioRecorder::instance()->recordFile() : Recorder::instance()->recordFile();
    if (errorCode == 0)
        errorCode = sound ? AudioRecorder::instance()->outputError() : Recorder::instance()->outputError();
    LOG_INFO() << "recording ended,file:" << file.filePath << "finishing=" << handed << "errno=" << errorCode;
    // Listed at once as being saved; the list drops the row should the
    // finished file not play (onFileFinished says why).
    if (handed) {
        emit addToFileList(file);
        // Back from the tray or the task bar, with the new recording on top.
        emit showMainWidget();
        MainWindow::instance()->expandList();
    }
    if (errorCode != 0 || !handed) {
        if (handed)
            noticedPaths.insert(file.filePath);
        emit showMainWidget();
        notice(writeErrorText(errorCode));
    }
}

void RecordWidget::onFileFinished(const QString &path, bool playable, int errorCode)
{
    // A write error was told at the stop already.
    const bool told = noticedPaths.remove(path);
    LOG_INFO() << "recording saved,file:" << path << "playable=" << playable << "errno=" << errorCode;
    if (playable || told || MainWindow::instance()->isQuitting())
        return;
    emit showMainWidget();
    notice(writeErrorText(errorCode));
}

void RecordWidget::stopForExit()
{
    if (active == Active::None)
        return;
    const bool handed = stopActive();
    LOG_INFO() << "recording stopped for exit,finishing=" << handed;
}

void RecordWidget::onProgress(int64_t curTime)
{
    timeLabel->setText(progressText(curTime));
}

void RecordWidget::onCloseCamera()
{
    cameraWidget->onCameraOffTriggered();
}
