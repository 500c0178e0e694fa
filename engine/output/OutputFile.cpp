/*
 * Carries one output container through FFmpeg from allocation to finish, either as a file on disk
 * or, in replay mode, as packets handed to a shared ReplayBuffer. create() resets the object and
 * allocates the muxer, addStream() adds streams, and open() creates the file, writes the marker
 * for MP4/M4A, writes the header with fragment options and registers the object for
 * finishAllForExit(). write() runs under writeLock: it checks the latched error and free space,
 * feeds FFmpeg's interleaving queue, tracks an estimate of what that queue holds and starts kernel
 * write-back. finish() and discard() first leave the registry and then take writeLock;
 * finishLocked() writes the trailer, closes the file and, for fragmented files, hands over to
 * finishFragmented() and removes the marker.
 */
#include "engine/output/OutputFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "app/SafeFile.h"
#include "engine/output/Mp4InPlace.h"
#include "engine/output/RecordingMarker.h"
#include "logger/Logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace {

// Joined by hiddenBeside(), so "/v/a.mp4" gets its copy at "/v/.a.mp4.finishing".
const char kFinishingSuffix[] = ".finishing";

// Fragments end at every keyframe and after at most half a second, so a
// killed process loses at most the fragment being collected (and what the
// encoder still held). A fragment costs a few hundred bytes of index.
const char kFragmentFlags[] = "frag_keyframe+empty_moov+default_base_moof";
// frag_duration is in microseconds, so 500000 is half a second.
const char kFragmentDurationUs[] = "500000";

// Deleter for the header options, so the dictionary that avformat_write_header leaves behind is
// freed on every return from open().
struct DictFree
{
    void operator()(AVDictionary *d) const { av_dict_free(&d); }
};

// Files between open() and their finish, for finishAllForExit().
std::mutex openFilesLock;
// Guarded by openFilesLock; an entry goes in only after a successful header and comes out in
// finish(), discard(), the destructor or finishAllForExit().
std::set<OutputFile *> openFiles;

// Example: "/v/a.mp4" with ".finishing" gives "/v/.a.mp4.finishing" (absolute folder, a dot, the
// file name, then the suffix).
QString hiddenBeside(const QString &path, const char *suffix)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1String(suffix);
}

} // namespace

// Closes the AVIO context only when the muxer writes its own file; avio_closep nulls pb, so
// freeing the context afterwards never closes it twice.
void OutputFile::ContextDeleter::operator()(AVFormatContext *c) const
{
    if (c->pb && !(c->oformat->flags & AVFMT_NOFILE))
        avio_closep(&c->pb);
    avformat_free_context(c);
}

// Leaving the registry before the context is freed keeps finishAllForExit() from reaching a
// destroyed object.
OutputFile::~OutputFile()
{
    // An orchestrator always finishes or discards; this only frees.
    dropSoundAhead();
    {
        std::lock_guard<std::mutex> registry(openFilesLock);
        openFiles.erase(this);
    }
    ctx.reset();
}

// The registry lock is held for the whole loop and each file's writeLock is taken in turn, so a
// write in progress completes first. Latching ECANCELED makes every later write() return false.
// finishLocked(false) skips the plain copy, so the marker stays for recoverFolder(). Clearing the
// set makes the repeated atexit registrations harmless. Lock order is registry, then writeLock;
// finish() and discard() release the registry before taking writeLock, so the order is never
// inverted.
void OutputFile::finishAllForExit()
{
    std::lock_guard<std::mutex> registry(openFilesLock);
    for (OutputFile *file : openFiles) {
        std::lock_guard<std::mutex> locked(file->writeLock);
        LOG_WARNING() << "finishing recording at exit:" << file->filePath;
        file->fail(AVERROR(ECANCELED), "exit");
        file->finishLocked(false);
    }
    openFiles.clear();
}

QString OutputFile::markerPath(const QString &path)
{
    return RecordingMarker::markerPath(path);
}

QString OutputFile::finishingPath(const QString &path)
{
    return hiddenBeside(path, kFinishingSuffix);
}

// Case-insensitive on the text after the last dot: "a.MP4" is true, "a.mp4.part" is false.
bool OutputFile::isCrashSafeFormat(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("mp4") || suffix == QLatin1String("m4a");
}

// Every per-file field is reset, so one object can be created again. An empty or unknown format
// name leaves format null, and FFmpeg then picks the muxer from the path.
bool OutputFile::create(const QString &path, const QString &formatName)
{
    ctx.reset();
    filePath = path;
    headerWritten = false;
    fragmented = false;
    error.store(0);
    lastSpaceCheckUs = 0;
    packetsWritten = 0;
    pending.clear();
    lastDtsUs.clear();
    pendingBytes = 0;
    flushes = 0;
    replay.reset();
    const QByteArray name = formatName.toLower().toUtf8();
    const AVOutputFormat *format
        = name.isEmpty() ? nullptr : av_guess_format(name.constData(), nullptr, nullptr);
    AVFormatContext *raw = nullptr;
    const int ret = avformat_alloc_output_context2(&raw, format, nullptr, path.toUtf8().constData());
    if (ret < 0 || !raw) {
        LOG_ERROR() << "avformat_alloc_output_context2 error " << ret;
        return false;
    }
    ctx.reset(raw);
    return true;
}

AVStream *OutputFile::addStream(const AVCodecContext *encoder)
{
    if (!ctx)
        return nullptr;
    AVStream *stream = avformat_new_stream(ctx.get(), nullptr);
    if (!stream) {
        LOG_ERROR() << "avformat_new_stream error ";
        return nullptr;
    }
    const int ret = avcodec_parameters_from_context(stream->codecpar, encoder);
    if (ret < 0) {
        LOG_ERROR() << "avcodec_parameters_from_context error" << ret;
        return nullptr;
    }
    stream->time_base = encoder->time_base;
    return stream;
}

AVStream *OutputFile::addStream(const AVCodecParameters *parameters, AVRational timeBase)
{
    if (!ctx)
        return nullptr;
    AVStream *stream = avformat_new_stream(ctx.get(), nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, parameters) < 0) {
        LOG_ERROR() << "avformat_new_stream error ";
        return nullptr;
    }
    // A zero tag lets the muxer pick a tag valid for its own container instead of keeping the
    // source container's.
    stream->codecpar->codec_tag = 0;
    stream->time_base = timeBase;
    return stream;
}

// Nothing is opened here: headerWritten stays false, and isOpen() is true through replay alone.
bool OutputFile::openReplay(std::shared_ptr<ReplayBuffer> buffer)
{
    if (!ctx || !buffer)
        return false;
    replay = std::move(buffer);
    LOG_INFO() << "instant replay: packets kept in memory, nothing written";
    return true;
}

// Iterating with an empty key and AV_DICT_IGNORE_SUFFIX visits every metadata entry, so all titles
// and tags are carried over.
ReplayStreams OutputFile::streams() const
{
    ReplayStreams out;
    if (!ctx)
        return out;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream *stream = ctx->streams[i];
        ReplayStream kept;
        kept.parameters = ReplaySave::copyParameters(stream->codecpar);
        kept.timeBaseNum = stream->time_base.num;
        kept.timeBaseDen = stream->time_base.den;
        kept.disposition = stream->disposition;
        const AVDictionaryEntry *entry = nullptr;
        while ((entry = av_dict_get(stream->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
            kept.metadata.emplace_back(QByteArray(entry->key), QByteArray(entry->value));
        out.push_back(std::move(kept));
    }
    return out;
}

bool OutputFile::open()
{
    if (!ctx)
        return false;
    const QByteArray path = filePath.toUtf8();
    // Chosen by the path's suffix, not by the muxer name given to create().
    fragmented = isCrashSafeFormat(filePath);
    av_dump_format(ctx.get(), 0, path.constData(), 1);
    if (!(ctx->oformat->flags & AVFMT_NOFILE)) {
        // Created here, never through a link someone left under the name;
        // FFmpeg then writes to this very file.
        SafeFile::Fd created(SafeFile::openRegular(filePath, O_WRONLY | O_CREAT | O_TRUNC));
        if (!created.ok()) {
            // A link or a FIFO under the name is refused like a folder without rights.
            const int code = errno;
            LOG_ERROR() << "avio_open fileName:" << filePath;
            LOG_ERROR() << "avio_open error,ret=" << AVERROR(code) << "(not created as a regular file)";
            return false;
        }
        // Before anything is recorded: a file without it is never taken for a leftover.
        if (fragmented && !RecordingMarker::write(filePath, created.get(), &marker)) {
            LOG_ERROR() << "recording marker cannot be written:" << markerPath(filePath);
            return false;
        }
        // The path of the created descriptor makes FFmpeg open the same file that openRegular
        // made, even if the name is changed meanwhile.
        const int ret = avio_open(&ctx->pb, SafeFile::reopenPath(created.get()).constData(), AVIO_FLAG_WRITE);
        if (ret < 0) {
            LOG_ERROR() << "avio_open fileName:" << filePath;
            LOG_ERROR() << "avio_open error,ret=" << ret;
            return false;
        }
        // A separate close-on-exec duplicate is kept for sync_file_range, because the descriptor
        // inside avio is not reachable from here.
        diskFd.reset(::fcntl(created.get(), F_DUPFD_CLOEXEC, 0));
        writebackFrom = 0;
    }
    // Every packet reaches the file at once rather than when FFmpeg's buffer
    // fills: what was muxed is on disk when the process dies.
    ctx->flush_packets = 1;
    // In AV_TIME_BASE units: 3 seconds gives 3,000,000 microseconds.
    ctx->max_interleave_delta = int64_t(kInterleaveSeconds) * AV_TIME_BASE;
    // Sized only now, once the stream count is final. INT64_MIN marks a stream with no packet yet,
    // so the horizon in trackInterleaving() stays at INT64_MIN, and nothing counts as released
    // until every stream has delivered a packet.
    pending.assign(ctx->nb_streams, std::deque<Pending>());
    lastDtsUs.assign(ctx->nb_streams, INT64_MIN);
    pendingBytes = 0;
    AVDictionary *opts = nullptr;
    if (fragmented) {
        av_dict_set(&opts, "movflags", kFragmentFlags, 0);
        av_dict_set(&opts, "frag_duration", kFragmentDurationUs, 0);
    }
    // FFmpeg removes the options it used and leaves the rest in opts, which the guard frees
    // whether or not the header succeeded.
    const int ret = avformat_write_header(ctx.get(), &opts);
    std::unique_ptr<AVDictionary, DictFree> optsGuard(opts);
    if (ret < 0) {
        // A header that cannot be written would leave a file no player opens;
        // the recording is refused instead.
        LOG_ERROR() << "avformat_write_header error,ret=" << ret;
        return false;
    }
    headerWritten = true;
    // Registration happens only after a successful header, so finishAllForExit() never writes a
    // trailer without one.
    std::lock_guard<std::mutex> registry(openFilesLock);
    openFiles.insert(this);
    // Registered at every open, so it runs before the destructors of objects
    // created since, should something call exit() mid-recording.
    std::atexit(&OutputFile::finishAllForExit);
    return true;
}

// Example: AVERROR(ENOSPC) is -28, which latches 28; FFmpeg's own tag codes lie far below -4096
// and become EIO. The compare-exchange keeps only the first error, and only that one is logged.
void OutputFile::fail(int averror, const char *what)
{
    // FFmpeg's I/O errors are negated errno values; anything else is an I/O error to the user.
    const int code = averror < 0 && averror > -4096 ? -averror : EIO;
    int expected = 0;
    if (error.compare_exchange_strong(expected, code, std::memory_order_acq_rel))
        LOG_ERROR() << what << "error,ret=" << averror << "errno=" << code << "file:" << filePath;
}

// Rate-limited to one statvfs per second on the monotonic clock; lastSpaceCheckUs at 0 means no
// check yet. A failing statvfs counts as enough room. Example: f_bavail 1000 and f_frsize 4096
// give 4,096,000 free bytes.
bool OutputFile::freeSpaceLow()
{
    if (minFreeBytes <= 0)
        return false;
    const int64_t now = av_gettime_relative();
    if (lastSpaceCheckUs != 0 && now - lastSpaceCheckUs < 1000000)
        return false;
    lastSpaceCheckUs = now;
    struct statvfs fs;
    const QByteArray dir = QFileInfo(filePath).absolutePath().toUtf8();
    if (statvfs(dir.constData(), &fs) != 0)
        return false;
    const int64_t freeBytes = int64_t(fs.f_bavail) * int64_t(fs.f_frsize);
    if (freeBytes >= minFreeBytes)
        return false;
    LOG_WARNING() << "free space low,bytes=" << freeBytes << "limit=" << minFreeBytes;
    return true;
}

// Replay mode bypasses the header, free-space and error checks here; keepForReplay() checks the
// error itself.
bool OutputFile::write(AVPacket *packet)
{
    std::lock_guard<std::mutex> locked(writeLock);
    if (replay)
        return keepForReplay(packet);
    if (!ctx || !headerWritten || error.load(std::memory_order_acquire) != 0) {
        av_packet_unref(packet);
        return false;
    }
    if (freeSpaceLow()) {
        av_packet_unref(packet);
        fail(AVERROR(ENOSPC), "free space");
        return false;
    }
    const int index = packet->stream_index;
    const int size = packet->size;
    // Stream, size and microsecond DTS are read before writing, because av_interleaved_write_frame
    // takes the packet and leaves it blank.
    const int64_t dtsUs = packet->dts == AV_NOPTS_VALUE || index < 0 || index >= int(ctx->nb_streams)
        ? AV_NOPTS_VALUE
        : av_rescale_q(packet->dts, ctx->streams[index]->time_base, AV_TIME_BASE_Q);
    // Takes the packet's reference, written or not.
    int ret = av_interleaved_write_frame(ctx.get(), packet);
    if (ret < 0) {
        fail(ret, "av_interleaved_write_frame");
        return false;
    }
    ++packetsWritten;
    startWriteback();
    if (dtsUs != AV_NOPTS_VALUE)
        trackInterleaving(index, dtsUs, size);
    // 32 MiB, 33,554,432 bytes. A null packet makes FFmpeg write out everything queued, so the
    // estimate restarts from zero.
    if (pendingBytes > kInterleaveByteLimit) {
        // A stream that lags far behind (or delivers nothing) must not make
        // the others pile up: what is queued goes out now.
        if (flushes++ == 0)
            LOG_WARNING() << "interleaving queue over its limit, written out,bytes=" << pendingBytes;
        ret = av_interleaved_write_frame(ctx.get(), nullptr);
        for (std::deque<Pending> &queue : pending)
            queue.clear();
        pendingBytes = 0;
        if (ret < 0) {
            fail(ret, "av_interleaved_write_frame");
            return false;
        }
    }
    return true;
}

// Times prefer pts and fall back to dts, with 0 when neither is set. Example: time base 1/90000
// and pts 180000 give 2,000,000 µs. The attached recording is fed before the push, and the packet
// is unreferenced whether or not the buffer kept it; a refused push latches ENOMEM.
bool OutputFile::keepForReplay(AVPacket *packet)
{
    const int index = packet->stream_index;
    if (!ctx || index < 0 || index >= int(ctx->nb_streams) || error.load(std::memory_order_acquire) != 0) {
        av_packet_unref(packet);
        return false;
    }
    const AVStream *stream = ctx->streams[index];
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const int64_t timeUs = ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts, stream->time_base, AV_TIME_BASE_Q);
    const int64_t durationUs = av_rescale_q(packet->duration, stream->time_base, AV_TIME_BASE_Q);
    const bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (recording)
        feedRecording(packet, timeUs, video);
    const bool kept = replay->push(packet, timeUs, durationUs, video);
    av_packet_unref(packet);
    if (!kept)
        fail(AVERROR(ENOMEM), "replay buffer");
    else
        ++packetsWritten;
    return kept;
}

// An estimate of the muxer's queue. Example: video reached 2.0 s and audio 1.5 s, so the horizon
// is 1.5 s; entries up to 1.5 s are released, while video's 1.6–2.0 s stay counted in
// pendingBytes.
void OutputFile::trackInterleaving(int streamIndex, int64_t dtsUs, int size)
{
    if (streamIndex >= int(pending.size()))
        return;
    pending[streamIndex].push_back(Pending { dtsUs, size });
    lastDtsUs[streamIndex] = std::max(lastDtsUs[streamIndex], dtsUs);
    pendingBytes += size;
    // The muxer lets a packet out once every stream has reached its time.
    const int64_t horizon = *std::min_element(lastDtsUs.begin(), lastDtsUs.end());
    for (std::deque<Pending> &queue : pending) {
        while (!queue.empty() && queue.front().dtsUs <= horizon) {
            pendingBytes -= queue.front().size;
            queue.pop_front();
        }
    }
}

// Example: avio_tell at 9 MiB and writebackFrom at 4 MiB: 5 MiB is at least the 4 MiB step, so
// bytes 4–9 MiB are submitted and writebackFrom becomes 9 MiB. The result of sync_file_range is
// not checked.
void OutputFile::startWriteback()
{
    if (!diskFd.ok() || !ctx->pb)
        return;
    const int64_t written = avio_tell(ctx->pb);
    if (written - writebackFrom < kWritebackStepBytes)
        return;
    // Starts the writing and returns; the disk is not waited for.
    ::sync_file_range(diskFd.get(), writebackFrom, written - writebackFrom, SYNC_FILE_RANGE_WRITE);
    writebackFrom = written;
}

// The duplicate descriptor goes first. A close error is latched, so finishLocked() still reports
// it through errorCode().
void OutputFile::closeFile()
{
    diskFd.reset();
    if (ctx && ctx->pb && !(ctx->oformat->flags & AVFMT_NOFILE)) {
        const int ret = avio_closep(&ctx->pb);
        if (ret < 0)
            fail(ret, "avio_close");
    }
    ctx.reset();
}

// Leaving the registry before taking writeLock means finishAllForExit() cannot finish this file a
// second time once finish() has begun.
bool OutputFile::finish()
{
    {
        std::lock_guard<std::mutex> registry(openFilesLock);
        openFiles.erase(this);
    }
    std::lock_guard<std::mutex> locked(writeLock);
    return finishLocked(true);
}

// A trailer error is latched, but the file is still closed and checked. With plainCopy false, a
// fragmented file and its marker stay as they are.
bool OutputFile::finishLocked(bool plainCopy)
{
    if (replay) {
        // Nothing on disk: the buffer goes (a save in progress holds its own references).
        discardLocked();
        return false;
    }
    if (!ctx)
        return false;
    if (!headerWritten) {
        discardLocked();
        return false;
    }
    const int ret = av_write_trailer(ctx.get());
    if (ret < 0) {
        LOG_ERROR() << "av_write_trailer error" << ret;
        fail(ret, "av_write_trailer");
    }
    closeFile();
    headerWritten = false;
    if (fragmented && !plainCopy)
        return true;
    if (fragmented) {
        QString why;
        // Reopened through the marker, so only the file this object created is changed.
        SafeFile::Fd fd(RecordingMarker::openRecording(filePath, marker, &why));
        if (!fd.ok()) {
            // Replaced while it was written: what is there now is not ours to change.
            LOG_ERROR() << "recording file replaced, left as it is:" << filePath << why;
            ::unlink(markerPath(filePath).toUtf8().constData());
            return false;
        }
        if (!finishFragmented(fd.get(), filePath, marker.id, packetsWritten))
            LOG_WARNING() << "fragmented recording kept:" << filePath;
        // With a journal left the next start completes the file.
        if (!SafeFile::exists(Mp4InPlace::journalPath(filePath)))
            ::unlink(markerPath(filePath).toUtf8().constData());
    }
    // Every format ends with this check, fragmented or not.
    const bool playable = isPlayable(filePath);
    if (!playable)
        LOG_ERROR() << "recording not playable:" << filePath;
    return playable;
}

void OutputFile::discard()
{
    {
        std::lock_guard<std::mutex> registry(openFilesLock);
        openFiles.erase(this);
    }
    std::lock_guard<std::mutex> locked(writeLock);
    discardLocked();
}

// Whether a file was created is read from pb before the context goes; a context that never opened
// one removes only the marker name. In replay mode only the buffer reference is dropped.
void OutputFile::discardLocked()
{
    if (replay) {
        replay.reset();
        ctx.reset();
        return;
    }
    if (!ctx)
        return;
    const bool created = ctx && ctx->pb;
    ctx.reset();
    headerWritten = false;
    // unlink() removes a name, never what a link points to.
    if (created)
        ::unlink(filePath.toUtf8().constData());
    ::unlink(markerPath(filePath).toUtf8().constData());
}

// Before the start, audio is cloned into soundAhead and trimmed to 5,000,000 µs behind the newest
// sound and to 1000 packets. Example: new audio at 12.0 s drops a held front at 6.5 s, since 6.5 <
// 7.0. Video without the key flag is skipped. The first key frame sets the start, writes the held
// sound stamped at or after it, then falls through and is written itself.
void OutputFile::feedRecording(const AVPacket *packet, int64_t timeUs, bool video)
{
    if (!recordingStarted) {
        if (!video) {
            // Held until the picture starts: it may belong after that.
            AVPacket *copy = av_packet_clone(packet);
            if (copy)
                soundAhead.emplace_back(copy, timeUs);
            while (!soundAhead.empty() && (soundAhead.front().second < timeUs - 5000000 || soundAhead.size() > 1000)) {
                av_packet_free(&soundAhead.front().first);
                soundAhead.pop_front();
            }
            return;
        }
        // A file starts with a key frame; the encoder makes one every 20 frames.
        if (!(packet->flags & AV_PKT_FLAG_KEY))
            return;
        recordingStarted = true;
        recordingStartUs = timeUs;
        LOG_INFO() << "recording during the replay starts:" << recording->path();
        for (auto &held : soundAhead) {
            if (held.second >= recordingStartUs) {
                ReplaySave::writeFrom(*recording, held.first,
                    ctx->streams[held.first->stream_index]->time_base, recordingStartUs);
            }
        }
        dropSoundAhead();
    }
    // Sound from before the first picture would start the file early.
    if (timeUs < recordingStartUs || recording->errorCode() != 0)
        return;
    AVPacket *copy = av_packet_clone(packet);
    if (!copy)
        return;
    ReplaySave::writeFrom(*recording, copy, ctx->streams[packet->stream_index]->time_base, recordingStartUs);
    av_packet_free(&copy);
}

// Frees the clones made in feedRecording(); writeFrom is given them but never frees them.
void OutputFile::dropSoundAhead()
{
    for (auto &held : soundAhead)
        av_packet_free(&held.first);
    soundAhead.clear();
}

// Reset under writeLock, so the writer thread never sees a new file with the previous start state.
void OutputFile::attachRecording(std::unique_ptr<OutputFile> file)
{
    std::lock_guard<std::mutex> locked(writeLock);
    dropSoundAhead();
    recording = std::move(file);
    recordingStarted = false;
    recordingStartUs = 0;
}

// started is written unconditionally and must not be null; afterwards recording is empty and the
// feed ends.
std::unique_ptr<OutputFile> OutputFile::detachRecording(bool *started)
{
    std::lock_guard<std::mutex> locked(writeLock);
    if (recording && !recordingStarted)
        LOG_WARNING() << "recording during the replay ended before its first key frame:" << recording->path();
    *started = recordingStarted;
    recordingStarted = false;
    dropSoundAhead();
    return std::move(recording);
}

// writeLock is mutable so this const query can take it and see the value write() uses.
bool OutputFile::hasRecording() const
{
    std::lock_guard<std::mutex> locked(writeLock);
    return recording != nullptr;
}
