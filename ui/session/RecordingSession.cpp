#include "ui/session/RecordingSession.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "app/Utils.h"
#include "engine/audio/AudioRecorder.h"
#include "engine/output/FileFinisher.h"
#include "engine/video/LargeBuffers.h"
#include "engine/video/Recorder.h"
#include "logger/Logger.h"
#include "platform/desktop/Desktop.h"
#include "ui/CountdownWidget.h"
#include "ui/RecordScreens.h"
#include "ui/WatermarkImageCheck.h"
#include "ui/audio/AudioStartCheck.h"
#include "ui/base/ExMessageBox.h"
#include "ui/base/UiSupport.h"
#include "ui/session/RecordModeRow.h"

#include <QDateTime>

#include <cerrno>

RecordingSession *RecordingSession::instance()
{
    static RecordingSession *session = new RecordingSession;
    return session;
}

RecordingSession::RecordingSession()
{
    registerRecordMetaTypes();
    connect(Recorder::instance(), &Recorder::progress, this, &RecordingSession::progress, Qt::QueuedConnection);
    connect(AudioRecorder::instance(), &AudioRecorder::progress, this, &RecordingSession::progress,
        Qt::QueuedConnection);
    connect(FileFinisher::instance(), &FileFinisher::finished, this, &RecordingSession::onFileFinished);
    connect(Recorder::instance(), &Recorder::outputFailed, this, &RecordingSession::onOutputFailed,
        Qt::QueuedConnection);
    connect(AudioRecorder::instance(), &AudioRecorder::outputFailed, this, &RecordingSession::onOutputFailed,
        Qt::QueuedConnection);
    connect(Recorder::instance(), &Recorder::replaySaved, this, &RecordingSession::onReplaySaved,
        Qt::QueuedConnection);
}

RecordFile RecordingSession::makeRecordFile(int mode, const QDateTime &start, const QString &dir)
{
    ProjectSettings *settings = ProjectSettings::instance();
    RecordFile file;
    file.baseName = start.toString(QStringLiteral("yyyyMMddhhmmss"));
    const RecordModeRow *row = RecordModes::find(mode);
    const bool replay = row && row->instantReplay;
    file.suffix = mode == RecordModeSoundOnly ? settings->getAudioFormat()
        : replay                              ? QStringLiteral("mp4")
                                              : settings->getVideoFormat();
    if (replay)
        file.replaySeconds = settings->getReplaySeconds();
    file.fileName = file.baseName + QStringLiteral(".") + file.suffix;
    file.dirPath = dir;
    file.filePath = dir + QStringLiteral("/") + file.fileName;
    if (mode != RecordModeSoundOnly)
        file.frameRate = settings->getVideoFramerate();
    return file;
}

QString RecordingSession::writeErrorText(int errorCode)
{
    return errorCode == ENOSPC ? QStringLiteral("磁盘空间不足，录制已停止!")
                               : QStringLiteral("录制文件写入失败，录制已停止!");
}

int RecordingSession::mode() const
{
    return active != Active::None ? activeMode : RecordModeHolder::get();
}

bool RecordingSession::soundOnlyActive() const
{
    if (active != Active::None)
        return active == Active::Sound;
    return RecordModeHolder::get() == RecordModeSoundOnly;
}

int RecordingSession::state() const
{
    return soundOnlyActive() ? AudioRecorder::instance()->state() : Recorder::instance()->state();
}

void RecordingSession::tell(const QString &text)
{
    LOG_INFO() << "notice:" << text;
    ExMessageBox box(dialogParent.data());
    box.setTitle(QStringLiteral("提示"));
    box.setContent(text);
    box.exec();
}

void RecordingSession::onHotkeyStartRecord()
{
    LOG_DEBUG() << "shotcut start";
    if (RecordModeHolder::get() == RecordModeNone && active == Active::None)
        return;
    if (isReplaying()) {
        startRecordingInReplay();
        return;
    }
    // One key starts, pauses and resumes; during the countdown it does nothing.
    switch (state()) {
    case RecordStateIdle:
        start();
        break;
    case RecordStateRecording:
        pause();
        break;
    case RecordStatePaused:
        resume();
        break;
    default:
        break;
    }
}

void RecordingSession::onHotKeyStopRecord()
{
    LOG_DEBUG() << "shotcut stop";
    if (RecordModeHolder::get() == RecordModeNone && active == Active::None)
        return;
    if (isReplaying() && stopRecordingInReplay())
        return;
    const int now = state();
    if (now == RecordStateRecording || now == RecordStatePaused)
        stop();
}

void RecordingSession::start()
{
    const int mode = RecordModeHolder::get();
    const RecordModeRow *row = RecordModes::find(mode);
    // Nothing new starts while the program waits to exit.
    if (!row || quittingNow)
        return;
    // A session being prepared or running is never initialised again.
    if (Recorder::instance()->state() != RecordStateIdle
        || AudioRecorder::instance()->state() != RecordStateIdle)
        return;
    // No region chosen (selection abandoned or frame closed): nothing to record.
    if (row->regionToolbar && regionRect.isEmpty())
        return;
    ProjectSettings *settings = ProjectSettings::instance();
    const QString saveDir = getSaveDir();
    // Room for a useful recording and for finishing it; below that a start
    // would only fill the disk.
    const qint64 freeBytes = freeDiskBytes(saveDir);
    if (freeBytes >= 0 && freeBytes < (qint64(settings->getMinFreeSpaceToStartMiB()) << 20)) {
        LOG_WARNING() << "free space too low to start,bytes=" << freeBytes << "dir:" << saveDir;
        tell(QStringLiteral("磁盘空间不足!"));
        return;
    }
    const RecordFile file = makeRecordFile(mode, QDateTime::currentDateTime(), saveDir);
    if (row->source == ModeSource::Sound)
        startSound(file);
    else
        startVideo(mode, file);
}

void RecordingSession::startSound(const RecordFile &file)
{
    ProjectSettings *settings = ProjectSettings::instance();
    if (!settings->getMicrophoneStatus() && !settings->getSpeakerStatus()) {
        tell(QStringLiteral("录音开关已关闭!"));
        return;
    }
    if (!AudioStartCheck::confirm(dialogParent.data(), true))
        return;
    LOG_DEBUG() << "filePath: " << file.filePath;
    if (!AudioRecorder::instance()->Init(file)) {
        LOG_ERROR() << "AudioRecorder init error";
        tell(QStringLiteral("录制初始化失败!"));
        return;
    }
    active = Active::Sound;
    activeMode = RecordModeSoundOnly;
    emit hideMainWidget();
    AudioRecorder::instance()->setState(RecordStateReady);
    emit stateChanged(RecordStateReady);
    startCountdown();
}

void RecordingSession::startVideo(int mode, RecordFile file)
{
    const RecordModeRow *row = RecordModes::find(mode);
    ProjectSettings *settings = ProjectSettings::instance();
    if (!AudioStartCheck::confirm(dialogParent.data(), false))
        return;
    const WatermarkStart watermark = checkWatermarkBeforeStart(dialogParent.data());
    if (watermark == WatermarkStart::Cancel)
        return;
    Recorder::instance()->setWatermarkOffForNextInit(watermark == WatermarkStart::WithoutWatermark);

    // The region toolbar keeps regionRect up to date and is wired to the
    // region signals when the selection is handed to it.
    if (row->regionToolbar)
        emit readyRecord();
    ModeStartInput in;
    in.recordScreen = settings->getRecordScreen();
    in.embedCursor = settings->getIsDrawCursor();
    in.regionLogical = regionRect;
    ModeGeometryInput geometry;
    geometry.videoQuality = settings->getVideoQuality();
    geometry.mouseFollowResolution = settings->getMouseFollowResolution();
    QString why;
    if (row->readSource && !row->readSource(in, &geometry, &why)) {
        tell(why);
        return;
    }
    LOG_DEBUG() << "record" << row->logName << "screen" << geometry.screen << "region" << regionRect << "->"
                << geometry.region;
    QSize output;
    RecordArea area;
    RecordModes::geometry(mode, geometry, &output, &area);
    file.width = output.width();
    file.height = output.height();
    LOG_DEBUG() << "filePath: " << file.filePath;
    if (!Recorder::instance()->Init(file, area)) {
        LOG_ERROR() << "Recorder init error";
        tell(QStringLiteral("录制初始化失败!\n") + Recorder::instance()->initFailure());
        return;
    }
    active = Active::Video;
    activeMode = mode;
    if (settings->getIsMouseEffect()) {
        watchingClicks = Desktop::watchClicks();
        if (!watchingClicks)
            LOG_WARNING() << "mouse hook install failed";
    }
    emit hideMainWidget();
    Recorder::instance()->setState(RecordStateReady);
    emit stateChanged(RecordStateReady);
    if (row->instantReplay) {
        // What happened before the start is what a replay is for: no countdown.
        onCountdownDone();
        emit replayChanged(true);
        return;
    }
    startCountdown();
}

void RecordingSession::startCountdown()
{
    auto *countdown = new CountdownWidget(nullptr);
    countdown->setFixedSize(uiScale(300), uiScale(300));
    countdown->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    countdown->setAttribute(Qt::WA_TranslucentBackground);
    countdown->setAttribute(Qt::WA_DeleteOnClose);
    // On the monitor being recorded, where the user is looking.
    const QRect screen = RecordScreens::countdownScreen(
        activeMode, ProjectSettings::instance()->getRecordScreen(), regionRect);
    countdown->move(screen.center() - QPoint(countdown->width() / 2, countdown->height() / 2));
    connect(countdown, &CountdownWidget::started, this, &RecordingSession::onCountdownDone);
    countdown->show();
}

void RecordingSession::onCountdownDone()
{
    LOG_DEBUG() << "onStarted";
    // A session stopped during the countdown (quit) must not be resumed.
    if (active == Active::None || state() != RecordStateReady)
        return;
    const RecordModeRow *row = RecordModes::find(activeMode);
    if (active == Active::Video && row && row->regionToolbar)
        emit startRecord();
    // While the screen is in the picture the program's own window stays out
    // of it (minimised; the hotkeys, the tray or the on-top control reach
    // it). A sound, camera or single-window recording shows none of the
    // screen, so the window comes back with the time and the controls.
    const bool screenInPicture = active == Active::Video && row && row->screenInPicture;
    if (!screenInPicture)
        emit showMainWidget();
    if (active == Active::Sound)
        AudioRecorder::instance()->resume();
    else
        Recorder::instance()->resume();
    emit stateChanged(RecordStateRecording);
}

void RecordingSession::pause()
{
    // A replay keeps running: what it holds must reach up to the save key.
    if (state() != RecordStateRecording || isReplaying())
        return;
    if (soundOnlyActive()) {
        AudioRecorder::instance()->pause();
    } else {
        Recorder::instance()->pause();
        const RecordModeRow *row = RecordModes::find(mode());
        if (row && row->regionToolbar)
            emit pauseRecord();
    }
    emit stateChanged(RecordStatePaused);
}

void RecordingSession::resume()
{
    if (state() != RecordStatePaused)
        return;
    if (soundOnlyActive()) {
        AudioRecorder::instance()->resume();
    } else {
        Recorder::instance()->resume();
        const RecordModeRow *row = RecordModes::find(mode());
        if (row && row->regionToolbar)
            emit pauseStartRecord();
    }
    emit stateChanged(RecordStateRecording);
}

void RecordingSession::stop()
{
    finishRecording(0);
}

void RecordingSession::onOutputFailed(int errorCode)
{
    // A late report of a session already stopped changes nothing.
    finishRecording(errorCode);
}

bool RecordingSession::stopActive()
{
    if (watchingClicks) {
        Desktop::stopWatchingClicks();
        watchingClicks = false;
    }
    const bool sound = active == Active::Sound;
    const RecordModeRow *row = RecordModes::find(activeMode);
    active = Active::None;
    activeMode = -1;
    // The file is finished in the background: a long recording's index (or
    // copy) and its sync take seconds the window must not wait for.
    if (sound)
        return AudioRecorder::instance()->stopAndFinishLater();
    const bool handed = Recorder::instance()->stopAndFinishLater();
    if (row && row->regionToolbar)
        emit stopRecord();
    return handed;
}

void RecordingSession::finishRecording(int errorCode)
{
    // Nothing to finish: no row may be added for a session that never ran.
    if (active == Active::None || state() == RecordStateIdle)
        return;
    if (isReplaying()) {
        stopReplay();
        return;
    }
    const bool sound = active == Active::Sound;
    emit stateChanged(RecordStateIdle);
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
        emit expandList();
    }
    if (errorCode != 0 || !handed) {
        if (handed)
            noticedPaths.insert(file.filePath);
        emit showMainWidget();
        tell(writeErrorText(errorCode));
    }
}

void RecordingSession::onFileFinished(const QString &path, bool playable, int errorCode)
{
    // A write error was told at the stop already.
    const bool told = noticedPaths.remove(path);
    LOG_INFO() << "recording saved,file:" << path << "playable=" << playable << "errno=" << errorCode;
    // The recording's frames and queues are freed by now.
    largebuffers::returnFreedMemory();
    if (playable || told || quittingNow)
        return;
    emit showMainWidget();
    tell(writeErrorText(errorCode));
}

void RecordingSession::stopForExit()
{
    if (active == Active::None)
        return;
    const bool replay = isReplaying();
    const bool handed = stopActive();
    emit stateChanged(RecordStateIdle);
    if (replay)
        emit replayChanged(false);
    LOG_INFO() << "recording stopped for exit,finishing=" << handed;
}
