// Saving what the replay buffer holds as an ordinary recording: the streams
// of the session that filled it (their parameters and time bases, taken when
// it started) and a snapshot of its packets, written as an MP4 through
// OutputFile, so the file is crash-safe while it is written and plain (index
// in front) once done. Time stamps start at the snapshot's first key frame.
//
// Threads: streams() and the snapshot on the thread that owns the session;
// write() on the saving thread, one save per call, never the GUI thread.
#pragma once

#include "engine/output/ReplayBuffer.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

struct AVCodecParameters;
struct AVPacket;
struct AVRational;
class OutputFile;

struct ReplayStream
{
    std::shared_ptr<const AVCodecParameters> parameters;
    int timeBaseNum = 1;
    int timeBaseDen = 1;
    // What the players show of a track: the default one, and its name.
    int disposition = 0;
    std::vector<std::pair<QByteArray, QByteArray>> metadata;
};
using ReplayStreams = std::vector<ReplayStream>;

namespace ReplaySave {

// A copy of `parameters` that frees itself; null when out of memory.
std::shared_ptr<const AVCodecParameters> copyParameters(const AVCodecParameters *parameters);

// Creates `out` for `path` in `format` with these streams and opens it;
// false (nothing left under `path`) when that cannot be done.
bool openFile(OutputFile &out, const QString &path, const QString &format, const ReplayStreams &streams);
// Writes `packet` (times on its stream's time base `from`) to `out`, its
// times moved so that `startUs` becomes 0. Takes the packet's reference.
bool writeFrom(OutputFile &out, AVPacket *packet, AVRational from, int64_t startUs);

// Writes the snapshot's packets to `path` (MP4); true when the file plays.
// When the file cannot be made nothing is left under `path`; a write that
// fails midway (a full disk) leaves what was written, finished.
bool write(const QString &path, const ReplayStreams &streams, ReplayBuffer::Snapshot snapshot);

} // namespace ReplaySave
