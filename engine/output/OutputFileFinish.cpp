// The finish of fragmented recordings (at a stop and, for a recording whose
// process died, at the next start) and the check that a file plays. Every
// file here is opened without following a link, as a regular file only,
// and handed to FFmpeg by descriptor (SafeFile::reopenPath).
#include "engine/output/OutputFile.h"

#include "app/SafeFile.h"
#include "engine/output/Mp4InPlace.h"
#include "engine/output/RecordingMarker.h"
#include "logger/Logger.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace {

struct InputCloser
{
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
using InputContext = std::unique_ptr<AVFormatContext, InputCloser>;

struct PacketFree
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};

// The file open as `fd`, read by FFmpeg.
InputContext openInput(int fd)
{
    AVFormatContext *raw = nullptr;
    const int ret = avformat_open_input(&raw, SafeFile::reopenPath(fd).constData(), nullptr, nullptr);
    if (ret < 0)
        return InputContext();
    return InputContext(raw);
}

// Puts a file's (or a folder's) contents on the disk, so that a rename
// over the recording cannot leave an empty file after a power cut.
bool syncToDisk(int fd)
{
    return ::fsync(fd) == 0;
}

bool syncFolder(const QString &path)
{
    SafeFile::Fd fd(::open(QFileInfo(path).absolutePath().toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.ok() && ::fsync(fd.get()) == 0;
}

// Puts the finished copy open as `tempFd` on the disk, then gives it the
// recording's name; false (errno set) when either fails.
bool publishCopy(int tempFd, const QByteArray &tempPath, const QString &path, const char *way, int64_t copyStart,
    int64_t packets)
{
    const int64_t syncStart = av_gettime_relative();
    if (!syncToDisk(tempFd))
        return false;
    const int64_t syncUs = av_gettime_relative() - syncStart;
    if (syncUs > 1000000)
        LOG_WARNING() << "putting the finished file on disk took ms:" << syncUs / 1000 << "file:" << path;
    LOG_DEBUG() << "plain copy,packets=" << packets << "way=" << way << "copy ms=" << (syncStart - copyStart) / 1000
                << "on disk ms=" << syncUs / 1000;
    // rename() replaces the name, never what a link there points to.
    if (std::rename(tempPath.constData(), path.toUtf8().constData()) != 0)
        return false;
    syncFolder(path);
    return true;
}

// The copy's file under the recording's finishing name, created anew
// (whatever had the name goes first: a link is removed, not followed).
int createCopy(const QString &path, QByteArray *tempPath, const char *what)
{
    const QString temp = OutputFile::finishingPath(path);
    *tempPath = temp.toUtf8();
    ::unlink(tempPath->constData());
    const int fd = SafeFile::openRegular(temp, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0)
        LOG_ERROR() << what << "output cannot be created,errno=" << errno << "file:" << path;
    return fd;
}

int64_t sizeOf(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
}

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

bool OutputFile::isPlayable(const QString &path)
{
    SafeFile::Fd fd(SafeFile::openRegular(path, O_RDONLY));
    if (!fd.ok())
        return false;
    // FLV announces no streams in its header (they appear with the first
    // packets), so a packet read is the test for every format.
    InputContext input = openInput(fd.get());
    if (!input)
        return false;
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    return packet && av_read_frame(input.get(), packet.get()) >= 0 && input->nb_streams > 0;
}

bool OutputFile::finishFragmented(int fd, const QString &path, const QByteArray &id, int64_t packetCount)
{
    const int64_t size = sizeOf(fd);
    struct statvfs fs;
    const QByteArray dir = QFileInfo(path).absolutePath().toUtf8();
    const int64_t freeBytes
        = statvfs(dir.constData(), &fs) == 0 ? int64_t(fs.f_bavail) * int64_t(fs.f_frsize) : INT64_MAX;
    // A short recording is copied, which puts its index in front (it plays
    // before it is fully read); a long one, or one without room for a copy,
    // gets its index written after the data where it lies.
    if (size <= kCopyLimitBytes && freeBytes > size + kCopySpareBytes
        && (copyIndexFirst(fd, path) || makePlain(fd, path, packetCount)))
        return true;
    if (Mp4InPlace::makePlain(fd, path, id))
        return true;
    // Cut short while changing the file: only its journal can complete it.
    if (SafeFile::exists(Mp4InPlace::journalPath(path)))
        return false;
    // Layout not understood: the copy, when there is room.
    return size > kCopyLimitBytes && freeBytes > size + kCopySpareBytes && makePlain(fd, path, packetCount);
}

bool OutputFile::makePlain(const QString &path, int64_t packetCount)
{
    SafeFile::Fd fd(SafeFile::openRegular(path, O_RDONLY));
    return fd.ok() && makePlain(fd.get(), path, packetCount);
}

bool OutputFile::makePlain(int fd, const QString &path, int64_t packetCount)
{
    const int64_t copyStart = av_gettime_relative();
    InputContext input = openInput(fd);
    if (!input) {
        LOG_ERROR() << "remux cannot open:" << path;
        return false;
    }
    QByteArray tempPath;
    SafeFile::Fd tempFd(createCopy(path, &tempPath, "remux"));
    if (!tempFd.ok())
        return false;
    // The muxer of the final name; the temporary name has no usable extension.
    const AVOutputFormat *format = av_guess_format(nullptr, path.toUtf8().constData(), nullptr);
    AVFormatContext *raw = nullptr;
    if (!format || avformat_alloc_output_context2(&raw, format, nullptr, tempPath.constData()) < 0 || !raw) {
        LOG_ERROR() << "remux output error:" << path;
        ::unlink(tempPath.constData());
        return false;
    }
    std::unique_ptr<AVFormatContext, ContextDeleter> output(raw);

    std::vector<int> streamMap(input->nb_streams, -1);
    bool ok = true;
    for (unsigned i = 0; ok && i < input->nb_streams; ++i) {
        const AVCodecParameters *par = input->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream *out = avformat_new_stream(output.get(), nullptr);
        if (!out || avcodec_parameters_copy(out->codecpar, par) < 0) {
            ok = false;
            break;
        }
        out->codecpar->codec_tag = 0;
        out->time_base = input->streams[i]->time_base;
        keepTrackNaming(input->streams[i], out);
        streamMap[i] = out->index;
    }
    ok = ok && output->nb_streams > 0;
    int ret = ok ? avio_open(&output->pb, SafeFile::reopenPath(tempFd.get()).constData(), AVIO_FLAG_WRITE) : -1;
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
    int64_t copied = 0;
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
        ++copied;
    }
    // A file FFmpeg reads nothing from is never replaced by an empty copy.
    if (ok && copied == 0) {
        ret = AVERROR_INVALIDDATA;
        ok = false;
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
    if (ok && !publishCopy(tempFd.get(), tempPath, path, "remux", copyStart, copied)) {
        ret = AVERROR(errno);
        ok = false;
    }
    if (!ok) {
        LOG_ERROR() << "remux error,ret=" << ret << "file:" << path;
        ::unlink(tempPath.constData());
        // The reserved room was too small after all: the slower way.
        if (packetCount > 0 && ret == AVERROR(EINVAL))
            return makePlain(fd, path, 0);
    }
    return ok;
}

bool OutputFile::copyIndexFirst(int fd, const QString &path)
{
    const int64_t copyStart = av_gettime_relative();
    QByteArray tempPath;
    SafeFile::Fd tempFd(createCopy(path, &tempPath, "copy"));
    if (!tempFd.ok())
        return false;
    if (!Mp4InPlace::copyIndexFirst(fd, uint64_t(sizeOf(fd)), tempFd.get())) {
        LOG_WARNING() << "copy with the index in front failed,errno=" << errno << "file:" << path;
        ::unlink(tempPath.constData());
        return false;
    }
    if (!publishCopy(tempFd.get(), tempPath, path, "index first", copyStart, -1)) {
        LOG_ERROR() << "copy cannot replace the recording,errno=" << errno << "file:" << path;
        ::unlink(tempPath.constData());
        return false;
    }
    return true;
}

QStringList OutputFile::recoverFolder(const QString &dir, const std::atomic<bool> *stop)
{
    QStringList result;
    const qint64 ownPid = qint64(getpid());
    const QDir folder(dir);
    const QString suffix = QStringLiteral(".recording");
    // Every kind of entry is seen (a link or a FIFO under a marker's name is
    // reported and left alone); nothing here is opened in a blocking way.
    const QStringList markers = folder.entryList({ QStringLiteral(".*") + suffix },
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &markerName : markers) {
        if (stop && stop->load())
            break;
        const QString name = markerName.mid(1, markerName.size() - 1 - suffix.size());
        if (name.isEmpty())
            continue;
        const QString path = folder.filePath(name);
        RecordingMarker::Marker marker;
        const RecordingMarker::Check check = RecordingMarker::read(path, &marker);
        if (check != RecordingMarker::Check::Ours) {
            LOG_WARNING() << "recording marker not ours, left alone:" << folder.filePath(markerName);
            continue;
        }
        if (marker.pid == ownPid)
            continue; // a recording of this run
        const QByteArray markerFile = folder.filePath(markerName).toUtf8();
        const QString journal = Mp4InPlace::journalPath(path);
        if (!SafeFile::exists(path)) {
            // Our recording has gone: its marker, journal and copy are of no use.
            ::unlink(finishingPath(path).toUtf8().constData());
            ::unlink(journal.toUtf8().constData());
            ::unlink(markerFile.constData());
            continue;
        }
        QString why;
        SafeFile::Fd fd(RecordingMarker::openRecording(path, marker, &why));
        if (!fd.ok()) {
            LOG_WARNING() << "recording marker does not match its file, left alone:" << path << why;
            continue;
        }
        // A copy cut short is ours (made from this very recording).
        ::unlink(finishingPath(path).toUtf8().constData());
        // An index written in place and cut short is completed from its journal.
        const Mp4InPlace::Resumed resumed = Mp4InPlace::resume(fd.get(), path, marker.id);
        if (resumed == Mp4InPlace::Resumed::Refused)
            continue;
        if (resumed == Mp4InPlace::Resumed::Applied
            || (resumed == Mp4InPlace::Resumed::NoJournal && finishFragmented(fd.get(), path, marker.id, 0))) {
            LOG_INFO() << "recovered recording:" << path;
            result.append(path);
        } else if (isPlayable(path)) {
            LOG_WARNING() << "recovered recording kept fragmented:" << path;
            result.append(path);
        } else {
            LOG_ERROR() << "recording left behind does not play:" << path;
        }
        // A journal that could not be applied is tried again at the next start.
        if (SafeFile::exists(journal))
            continue;
        ::unlink(markerFile.constData());
    }
    return result;
}
