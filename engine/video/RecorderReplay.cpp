// Instant replay: the session's packets kept in a ReplayBuffer instead of a
// file, saves of its last seconds written on the global thread pool, and a
// recording made from the same packets while the replay runs.
#include "engine/video/Recorder.h"

#include "app/ProjectSettings.h"
#include "engine/output/FileFinisher.h"
#include "logger/Logger.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <unistd.h>

// Without replay seconds, the file is opened directly. Otherwise the packets go into a new
// ReplayBuffer, bounded by both time and bytes. The output's stream parameters are then kept so
// that later saves and recordings can use them.
bool Recorder::openOutput()
{
    if (file.replaySeconds <= 0)
        return output->open();
    ReplayBuffer::Limits limits;
    // Whole seconds become microseconds: 30 seconds gives 30000000.
    limits.keepUs = int64_t(file.replaySeconds) * 1000000;
    limits.maxBytes = replayByteLimit();
    replayBuffer = std::make_shared<ReplayBuffer>(limits);
    if (!output->openReplay(replayBuffer)) {
        // The buffer is dropped when openReplay fails, so isReplaying() reports false.
        replayBuffer.reset();
        return false;
    }
    replayStreams = output->streams();
    for (const ReplayStream &stream : replayStreams) {
        if (!stream.parameters)
            return false;
    }
    LOG_INFO() << "instant replay: keeps" << file.replaySeconds << "s, at most" << (limits.maxBytes >> 20)
               << "MiB";
    return true;
}

int64_t Recorder::replayByteLimit()
{
    // On a machine with 2 GiB of memory, a quarter is 512 MiB, which is below the 1 GiB cap. When
    // sysconf cannot report the memory, the cap alone applies.
    const int64_t gib = int64_t(1) << 30;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return gib;
    return std::min(gib, int64_t(pages) * pageSize / 4);
}

bool Recorder::saveReplay(double seconds, const QString &path)
{
    // The local copy keeps the buffer alive for the whole of this call, even if the session ends
    // meanwhile.
    const std::shared_ptr<ReplayBuffer> buffer = replayBuffer;
    if (!buffer) {
        LOG_WARNING() << "replay save: no instant replay runs";
        return false;
    }
    // The snapshot is taken here, on the caller's thread. The span it holds can be shorter than
    // the seconds asked for when less is buffered.
    auto snapshot = std::make_shared<ReplayBuffer::Snapshot>(buffer->snapshot(seconds));
    if (snapshot->packets.empty()) {
        LOG_WARNING() << "replay save: the buffer holds no key frame yet";
        return false;
    }
    const double held = (snapshot->endUs - snapshot->startUs) / 1e6;
    LOG_INFO() << "replay save:" << path << "asked" << seconds << "s, taking" << held << "s";
    const ReplayStreams streams = replayStreams;
    // The save is counted before the task starts, so replaySavesRunning() sees it at once. It is
    // uncounted before replaySaved is emitted.
    savesRunning.fetch_add(1);
    QtConcurrent::run([this, path, streams, snapshot, held] {
        const bool ok = ReplaySave::write(path, streams, std::move(*snapshot));
        savesRunning.fetch_sub(1);
        emit replaySaved(path, ok, held);
    });
    return true;
}

int64_t Recorder::replayBytes() const
{
    return replayBuffer ? replayBuffer->bytes() : 0;
}

double Recorder::replaySeconds() const
{
    return replayBuffer ? replayBuffer->spanUs() / 1e6 : 0;
}

bool Recorder::startRecordingInReplay(const RecordFile &file)
{
    // Only one recording may run at a time, and only on an output that is writing into the replay.
    if (!replayBuffer || !output || !output->isReplay() || output->hasRecording()) {
        LOG_WARNING() << "recording during the replay not started: no replay runs, or one records already";
        return false;
    }
    auto recording = std::make_unique<OutputFile>();
    // The recording gets the same free-space floor as the session's own output.
    recording->setMinFreeBytes(int64_t(ProjectSettings::instance()->getMinFreeSpaceMiB()) << 20);
    if (!ReplaySave::openFile(*recording, file.filePath, QStringLiteral("mp4"), replayStreams)) {
        LOG_ERROR() << "recording during the replay: cannot make" << file.filePath;
        return false;
    }
    LOG_INFO() << "recording during the replay:" << file.filePath << "from the next key frame";
    output->attachRecording(std::move(recording));
    return true;
}

bool Recorder::finishReplayRecording(OutputFile &replayOutput)
{
    bool started = false;
    // started tells whether the recording has received its first key frame. Without one, the file
    // holds nothing playable and is removed.
    std::unique_ptr<OutputFile> recording = replayOutput.detachRecording(&started);
    if (!recording)
        return false;
    if (!started) {
        recording->discard();
        return false;
    }
    FileFinisher::instance()->finishLater(std::move(recording));
    return true;
}

bool Recorder::stopRecordingInReplay()
{
    return output && finishReplayRecording(*output);
}

bool Recorder::isRecordingInReplay() const
{
    return output && output->hasRecording();
}
