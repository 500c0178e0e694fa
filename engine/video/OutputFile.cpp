#include "engine/video/OutputFile.h"

#include <QDir>
#include <QFile>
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

#include "engine/video/Mp4InPlace.h"
#include "logger/Logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace {

const char kMarkerSuffix[] = ".recording";
const char kFinishingSuffix[] = ".finishing";

// Fragments end at every keyframe and after at most half a second, so a
// killed process loses at most the fragment being collected (and what the
// encoder still held). A fragment costs a few hundred bytes of index.
const char kFragmentFlags[] = "frag_keyframe+empty_moov+default_base_moof";
const char kFragmentDurationUs[] = "500000";

struct InputCloser
{
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
using InputContext = std::unique_ptr<AVFormatContext, InputCloser>;

struct DictFree
{
    void operator()(AVDictionary *d) const { av_dict_free(&d); }
};

struct PacketFree
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};

InputContext openInput(const QString &path)
{
    AVFormatContext *raw = nullptr;
    const int ret = avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr);
    if (ret < 0)
        return InputContext();
    return InputContext(raw);
}

// Files between open() and their finish, for finishAllForExit().
std::mutex openFilesLock;
std::set<OutputFile *> openFiles;

QString hiddenBeside(const QString &path, const char *suffix)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1String(suffix);
}

// Puts a file's (or a folder's) contents on the disk, so that a rename
// over the recording cannot leave an empty file after a power cut.
bool syncToDisk(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

void OutputFile::ContextDeleter::operator()(AVFormatContext *c) const
{
    if (c->pb && !(c->oformat->flags & AVFMT_NOFILE))
        avio_closep(&c->pb);
    avformat_free_context(c);
}

OutputFile::~OutputFile()
{
    // An orchestrator always finishes or discards; this only frees.
    {
        std::lock_guard<std::mutex> registry(openFilesLock);
        openFiles.erase(this);
    }
    ctx.reset();
}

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
    return hiddenBeside(path, kMarkerSuffix);
}

QString OutputFile::finishingPath(const QString &path)
{
    return hiddenBeside(path, kFinishingSuffix);
}

bool OutputFile::isCrashSafeFormat(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("mp4") || suffix == QLatin1String("m4a");
}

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

bool OutputFile::open()
{
    if (!ctx)
        return false;
    const QByteArray path = filePath.toUtf8();
    fragmented = isCrashSafeFormat(filePath);
    av_dump_format(ctx.get(), 0, path.constData(), 1);
    if (!(ctx->oformat->flags & AVFMT_NOFILE)) {
        const int ret = avio_open(&ctx->pb, path.constData(), AVIO_FLAG_WRITE);
        if (ret < 0) {
            LOG_ERROR() << "avio_open fileName:" << filePath;
            LOG_ERROR() << "avio_open error,ret=" << ret;
            return false;
        }
    }
    if (fragmented) {
        // Before anything is recorded: a file without it is never taken for a leftover.
        QFile marker(markerPath(filePath));
        if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || marker.write(QByteArray::number(qint64(getpid()))) < 0) {
            LOG_ERROR() << "recording marker cannot be written:" << marker.fileName();
            return false;
        }
    }
    // Every packet reaches the file at once rather than when FFmpeg's buffer
    // fills: what was muxed is on disk when the process dies.
    ctx->flush_packets = 1;
    ctx->max_interleave_delta = int64_t(kInterleaveSeconds) * AV_TIME_BASE;
    pending.assign(ctx->nb_streams, std::deque<Pending>());
    lastDtsUs.assign(ctx->nb_streams, INT64_MIN);
    pendingBytes = 0;
    AVDictionary *opts = nullptr;
    if (fragmented) {
        av_dict_set(&opts, "movflags", kFragmentFlags, 0);
        av_dict_set(&opts, "frag_duration", kFragmentDurationUs, 0);
    }
    const int ret = avformat_write_header(ctx.get(), &opts);
    std::unique_ptr<AVDictionary, DictFree> optsGuard(opts);
    if (ret < 0) {
        // A header that cannot be written would leave a file no player opens;
        // the recording is refused instead.
        LOG_ERROR() << "avformat_write_header error,ret=" << ret;
        return false;
    }
    headerWritten = true;
    std::lock_guard<std::mutex> registry(openFilesLock);
    openFiles.insert(this);
    // Registered at every open, so it runs before the destructors of objects
    // created since, should something call exit() mid-recording.
    std::atexit(&OutputFile::finishAllForExit);
    return true;
}

void OutputFile::fail(int averror, const char *what)
{
    // FFmpeg's I/O errors are negated errno values; anything else is an I/O error to the user.
    const int code = averror < 0 && averror > -4096 ? -averror : EIO;
    int expected = 0;
    if (error.compare_exchange_strong(expected, code, std::memory_order_acq_rel))
        LOG_ERROR() << what << "error,ret=" << averror << "errno=" << code << "file:" << filePath;
}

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

bool OutputFile::write(AVPacket *packet)
{
    std::lock_guard<std::mutex> locked(writeLock);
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
    if (dtsUs != AV_NOPTS_VALUE)
        trackInterleaving(index, dtsUs, size);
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

void OutputFile::closeFile()
{
    if (ctx && ctx->pb && !(ctx->oformat->flags & AVFMT_NOFILE)) {
        const int ret = avio_closep(&ctx->pb);
        if (ret < 0)
            fail(ret, "avio_close");
    }
    ctx.reset();
}

bool OutputFile::finish()
{
    {
        std::lock_guard<std::mutex> registry(openFilesLock);
        openFiles.erase(this);
    }
    std::lock_guard<std::mutex> locked(writeLock);
    return finishLocked(true);
}

bool OutputFile::finishLocked(bool plainCopy)
{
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
        if (!finishFragmented(filePath, packetsWritten))
            LOG_WARNING() << "fragmented recording kept:" << filePath;
        // With a journal left the next start completes the file.
        if (!QFile::exists(Mp4InPlace::journalPath(filePath)))
            QFile::remove(markerPath(filePath));
    }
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

void OutputFile::discardLocked()
{
    if (!ctx)
        return;
    const bool created = ctx && ctx->pb;
    ctx.reset();
    headerWritten = false;
    if (created)
        QFile::remove(filePath);
    QFile::remove(markerPath(filePath));
}

bool OutputFile::isPlayable(const QString &path)
{
    // FLV announces no streams in its header (they appear with the first
    // packets), so a packet read is the test for every format.
    InputContext input = openInput(path);
    if (!input)
        return false;
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    return packet && av_read_frame(input.get(), packet.get()) >= 0 && input->nb_streams > 0;
}

namespace {

// Which track players choose, and the tracks' names. An MP4 track's title
// reads back only as its handler name; it is written as both again.
void keepTrackNaming(const AVStream *in, AVStream *out)
{
    out->disposition = in->disposition;
    av_dict_copy(&out->metadata, in->metadata, 0);
    const AVDictionaryEntry *handler = av_dict_get(in->metadata, "handler_name", nullptr, 0);
    // FFmpeg names untitled tracks "SoundHandler", "VideoHandler" and so on.
    if (handler && !av_dict_get(in->metadata, "title", nullptr, 0)
        && !QByteArray(handler->value).endsWith("Handler"))
        av_dict_set(&out->metadata, "title", handler->value, 0);
}

} // namespace

bool OutputFile::finishFragmented(const QString &path, int64_t packetCount)
{
    const int64_t size = QFileInfo(path).size();
    struct statvfs fs;
    const QByteArray dir = QFileInfo(path).absolutePath().toUtf8();
    const int64_t freeBytes
        = statvfs(dir.constData(), &fs) == 0 ? int64_t(fs.f_bavail) * int64_t(fs.f_frsize) : INT64_MAX;
    // A short recording is copied, which puts its index in front (it plays
    // before it is fully read); a long one, or one without room for a copy,
    // gets its index written after the data where it lies.
    if (size <= kCopyLimitBytes && freeBytes > size + kCopySpareBytes && makePlain(path, packetCount))
        return true;
    if (Mp4InPlace::makePlain(path))
        return true;
    // Cut short while changing the file: only its journal can complete it.
    if (QFile::exists(Mp4InPlace::journalPath(path)))
        return false;
    // Layout not understood: the copy, when there is room.
    return size > kCopyLimitBytes && freeBytes > size + kCopySpareBytes && makePlain(path, packetCount);
}

bool OutputFile::makePlain(const QString &path, int64_t packetCount)
{
    const QString temp = finishingPath(path);
    InputContext input = openInput(path);
    if (!input) {
        LOG_ERROR() << "remux cannot open:" << path;
        return false;
    }
    const QByteArray tempPath = temp.toUtf8();
    // The muxer of the final name; the temporary name has no usable extension.
    const AVOutputFormat *format = av_guess_format(nullptr, path.toUtf8().constData(), nullptr);
    AVFormatContext *raw = nullptr;
    if (!format || avformat_alloc_output_context2(&raw, format, nullptr, tempPath.constData()) < 0 || !raw) {
        LOG_ERROR() << "remux output error:" << path;
        return false;
    }
    std::unique_ptr<AVFormatContext, ContextDeleter> output(raw);

    std::vector<int> streamMap(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters *par = input->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream *out = avformat_new_stream(output.get(), nullptr);
        if (!out || avcodec_parameters_copy(out->codecpar, par) < 0)
            return false;
        out->codecpar->codec_tag = 0;
        out->time_base = input->streams[i]->time_base;
        keepTrackNaming(input->streams[i], out);
        streamMap[i] = out->index;
    }
    bool ok = output->nb_streams > 0;
    int ret = ok ? avio_open(&output->pb, tempPath.constData(), AVIO_FLAG_WRITE) : -1;
    ok = ret >= 0;
    if (ok) {
        AVDictionary *opts = nullptr;
        // An index entry takes at most about 24 bytes per packet (size, time,
        // chunk offset, keyframe); what is left over stays as a "free" box.
        if (packetCount > 0)
            av_dict_set_int(&opts, "moov_size", packetCount * 32 + 65536, 0);
        else
            av_dict_set(&opts, "movflags", "+faststart", 0);
        ret = avformat_write_header(output.get(), &opts);
        av_dict_free(&opts);
        ok = ret >= 0;
    }
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    ok = ok && packet;
    while (ok) {
        // A read error ends the copy like the end of the file: a recording cut
        // short by a crash ends in a partial fragment.
        if (av_read_frame(input.get(), packet.get()) < 0)
            break;
        const int index = packet->stream_index;
        if (index < 0 || index >= int(streamMap.size()) || streamMap[index] < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        AVStream *out = output->streams[streamMap[index]];
        av_packet_rescale_ts(packet.get(), input->streams[index]->time_base, out->time_base);
        packet->stream_index = out->index;
        packet->pos = -1;
        ret = av_interleaved_write_frame(output.get(), packet.get());
        ok = ret >= 0;
    }
    if (ok) {
        ret = av_write_trailer(output.get());
        ok = ret >= 0;
    }
    if (output->pb) {
        const int closed = avio_closep(&output->pb);
        if (ok && closed < 0) {
            ret = closed;
            ok = false;
        }
    }
    output.reset();
    input.reset();
    const int64_t syncStart = av_gettime_relative();
    if (ok && !syncToDisk(tempPath)) {
        ret = AVERROR(errno);
        ok = false;
    }
    const int64_t syncUs = av_gettime_relative() - syncStart;
    if (syncUs > 1000000)
        LOG_WARNING() << "putting the finished file on disk took ms:" << syncUs / 1000 << "file:" << path;
    if (ok && std::rename(tempPath.constData(), path.toUtf8().constData()) != 0) {
        ret = AVERROR(errno);
        ok = false;
    }
    if (ok)
        syncToDisk(QFileInfo(path).absolutePath().toUtf8());
    if (!ok) {
        LOG_ERROR() << "remux error,ret=" << ret << "file:" << path;
        QFile::remove(temp);
        // The reserved room was too small after all: the slower way.
        if (packetCount > 0 && ret == AVERROR(EINVAL))
            return makePlain(path, 0);
    }
    return ok;
}

QStringList OutputFile::recoverFolder(const QString &dir)
{
    QStringList result;
    const QString ownPid = QString::number(qint64(getpid()));
    const QDir folder(dir);
    const QStringList markers = folder.entryList(
        { QStringLiteral(".*") + QLatin1String(kMarkerSuffix) }, QDir::Files | QDir::Hidden);
    for (const QString &markerName : markers) {
        const QString markerFile = folder.filePath(markerName);
        QFile marker(markerFile);
        if (marker.open(QIODevice::ReadOnly) && QString::fromLatin1(marker.readAll()).trimmed() == ownPid)
            continue; // a recording of this run
        marker.close();
        const QString name = markerName.mid(1, markerName.size() - 1 - int(sizeof(kMarkerSuffix) - 1));
        const QString path = folder.filePath(name);
        QFile::remove(finishingPath(path));
        if (QFile::exists(path)) {
            // An index written in place and cut short is completed from its journal.
            const QString journal = Mp4InPlace::journalPath(path);
            if (Mp4InPlace::resume(path) || (!QFile::exists(journal) && finishFragmented(path, 0))) {
                LOG_INFO() << "recovered recording:" << path;
                result.append(path);
            } else if (isPlayable(path)) {
                LOG_WARNING() << "recovered recording kept fragmented:" << path;
                result.append(path);
            } else {
                LOG_ERROR() << "recording left behind does not play:" << path;
            }
        } else {
            // A journal whose recording has gone is of no use.
            QFile::remove(Mp4InPlace::journalPath(path));
        }
        // A journal that could not be applied is tried again at the next start.
        if (QFile::exists(Mp4InPlace::journalPath(path)))
            continue;
        QFile::remove(markerFile);
    }
    return result;
}
