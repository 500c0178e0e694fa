// The instant replay part of the recording session: stopping it, and saving
// what it holds as recordings of their own while it goes on.
#include "ui/session/RecordingSession.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "app/Utils.h"
#include "engine/video/Recorder.h"
#include "logger/Logger.h"
#include "ui/session/RecordModeRow.h"

#include <QDateTime>
#include <QFileInfo>

bool RecordingSession::isReplaying() const
{
    if (active != Active::Video)
        return false;
    const RecordModeRow *row = RecordModes::find(activeMode);
    return row && row->instantReplay;
}

void RecordingSession::stopReplay()
{
    stopRecordingInReplay();
    emit stateChanged(RecordStateIdle);
    // Saves under way hold their own copy of the packets and still finish.
    stopActive();
    LOG_INFO() << "instant replay stopped";
    emit replayChanged(false);
    emit showMainWidget();
}

void RecordingSession::saveReplay(double seconds)
{
    Recorder *recorder = Recorder::instance();
    if (!isReplaying() || !recorder->isReplaying()) {
        LOG_INFO() << "replay save asked for while no instant replay runs";
        return;
    }
    const QString dir = getSaveDir();
    const qint64 freeBytes = freeDiskBytes(dir);
    if (freeBytes >= 0 && freeBytes < (qint64(ProjectSettings::instance()->getMinFreeSpaceMiB()) << 20)) {
        LOG_WARNING() << "replay not saved: free space too low,bytes=" << freeBytes << "dir:" << dir;
        emit replaySaved(QString(), false, 0);
        return;
    }
    // Named by the time the saved part starts, as a recording is by its start.
    const double held = recorder->replaySeconds();
    const double taking = seconds > 0 ? qMin(seconds, held) : held;
    const RecordFile file = replayFile(QDateTime::currentDateTime().addMSecs(-qint64(taking * 1000)));
    if (!recorder->saveReplay(seconds, file.filePath)) {
        emit replaySaved(file.fileName, false, 0);
        return;
    }
    replaySaves.insert(file.filePath, file);
}

void RecordingSession::onReplaySaved(const QString &path, bool ok, double seconds)
{
    RecordFile file = replaySaves.take(path);
    if (file.filePath.isEmpty())
        return;
    LOG_INFO() << "replay saved,file:" << path << "ok=" << ok << "seconds=" << seconds;
    if (ok) {
        // Listed like a finished recording, at the top.
        emit addToFileList(file);
    }
    emit replaySaved(file.fileName, ok, seconds);
}

RecordFile RecordingSession::replayFile(const QDateTime &start) const
{
    const QString dir = getSaveDir();
    RecordFile file = makeRecordFile(RecordModeReplay, start, dir);
    file.replaySeconds = 0;
    // Two files that start in the same second get names of their own.
    const QString base = file.baseName;
    for (int n = 2; QFileInfo::exists(file.filePath) || replaySaves.contains(file.filePath)
         || file.filePath == replayRecording.filePath;
         ++n) {
        file.baseName = base + QStringLiteral("_%1").arg(n);
        file.fileName = file.baseName + QStringLiteral(".") + file.suffix;
        file.filePath = dir + QStringLiteral("/") + file.fileName;
    }
    return file;
}

void RecordingSession::startRecordingInReplay()
{
    Recorder *recorder = Recorder::instance();
    if (!isReplaying() || recorder->isRecordingInReplay())
        return;
    const QString dir = getSaveDir();
    const qint64 freeBytes = freeDiskBytes(dir);
    if (freeBytes >= 0 && freeBytes < (qint64(ProjectSettings::instance()->getMinFreeSpaceToStartMiB()) << 20)) {
        LOG_WARNING() << "free space too low to start,bytes=" << freeBytes << "dir:" << dir;
        tell(QStringLiteral("磁盘空间不足!"));
        return;
    }
    const RecordFile file = replayFile(QDateTime::currentDateTime());
    if (!recorder->startRecordingInReplay(file)) {
        tell(QStringLiteral("录制初始化失败!"));
        return;
    }
    replayRecording = file;
    emit replayRecordingChanged(true);
}

bool RecordingSession::stopRecordingInReplay()
{
    if (replayRecording.filePath.isEmpty())
        return false;
    const RecordFile file = replayRecording;
    replayRecording = RecordFile();
    const bool handed = Recorder::instance()->stopRecordingInReplay();
    LOG_INFO() << "recording during the replay ended,file:" << file.filePath << "finishing=" << handed;
    emit replayRecordingChanged(false);
    // Listed at once as being saved, as a recording is at its stop.
    if (handed)
        emit addToFileList(file);
    return true;
}
