// Instant replay: the session's packets kept in a ReplayBuffer instead of a
// file, and saves of its last seconds written on the global thread pool.
#include "engine/video/Recorder.h"

#include "logger/Logger.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <unistd.h>

bool Recorder::openOutput()
{
    if (file.replaySeconds <= 0)
        return output->open();
    ReplayBuffer::Limits limits;
    limits.keepUs = int64_t(file.replaySeconds) * 1000000;
    limits.maxBytes = replayByteLimit();
    replayBuffer = std::make_shared<ReplayBuffer>(limits);
    if (!output->openReplay(replayBuffer)) {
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
    const int64_t gib = int64_t(1) << 30;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return gib;
    return std::min(gib, int64_t(pages) * pageSize / 4);
}

bool Recorder::saveReplay(double seconds, const QString &path)
{
    const std::shared_ptr<ReplayBuffer> buffer = replayBuffer;
    if (!buffer) {
        LOG_WARNING() << "replay save: no instant replay runs";
        return false;
    }
    auto snapshot = std::make_shared<ReplayBuffer::Snapshot>(buffer->snapshot(seconds));
    if (snapshot->packets.empty()) {
        LOG_WARNING() << "replay save: the buffer holds no key frame yet";
        return false;
    }
    const double held = (snapshot->endUs - snapshot->startUs) / 1e6;
    LOG_INFO() << "replay save:" << path << "asked" << seconds << "s, taking" << held << "s";
    const ReplayStreams streams = replayStreams;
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
