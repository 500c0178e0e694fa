// The life of one recording file, shared by Recorder and AudioRecorder:
// create the container, add the encoders' streams, open the file and write
// its header, write packets, latch the first failure, and finish.
//
// MP4 and M4A are written fragmented while recording (an empty moov first,
// then a moof + mdat at every keyframe and at least once a second), so the
// file on disk plays up to about the last second whatever happens to the
// process. A hidden marker ".<name>.recording" beside the file says that it
// is still being written. finish() writes the trailer, then makes the file
// plain: a short one by copying the streams into a plain file with its index
// at the front (".<name>.finishing" beside it) renamed over the recording; a
// long one (or one without room for a copy) by writing the index in place
// after the data (Mp4InPlace, crash-safe through a journal), which costs no
// copy. If neither works, the fragmented file stays as the result.
// recoverFolder() does the same at the next start for a recording whose
// process died, and completes an index write that was cut short.
//
// FLV and MP3 need none of this: they are playable up to the last packet.
//
// Packets are written through FFmpeg's interleaving queue, which holds a
// stream's packets until every other stream has caught up, so the writer may
// hand over each stream as it is encoded. What the queue holds is bounded in
// time (kInterleaveSeconds) and in bytes (kInterleaveByteLimit): beyond
// either, it is written out as it stands.
//
// Threads: create, addStream, open and discard on the orchestrator's thread
// (GUI); finish() there or, once the writer has stopped, on any one thread
// (FileFinisher's); write() on the one writer thread between open and finish;
// errorCode() from any thread; finishAllForExit() from any thread while the
// process is going down (the writers may still run: writes after it fail).
#pragma once

#include "app/SafeFile.h"
#include "engine/output/RecordingMarker.h"
#include "engine/output/ReplaySave.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVPacket;
struct AVStream;
struct AVRational;

class OutputFile
{
public:
    // Compressed packets the interleaving queue may hold at most.
    static constexpr int64_t kInterleaveByteLimit = int64_t(32) << 20;
    static constexpr int kInterleaveSeconds = 3;

    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Allocates the container for `path`; `formatName` (e.g. "mp4", "flv")
    // chooses the muxer when FFmpeg knows it by that name, else the path does.
    bool create(const QString &path, const QString &formatName = QString());
    AVFormatContext *context() const { return ctx.get(); }
    // A new stream carrying `encoder`'s parameters and time base (after avcodec_open2).
    AVStream *addStream(const AVCodecContext *encoder);
    // A new stream with these parameters and time base (a copy of another file's).
    AVStream *addStream(const AVCodecParameters *parameters, AVRational timeBase);
    // Writes the marker (crash-safe formats), opens the file and writes the header.
    bool open();
    bool isOpen() const { return headerWritten || replay != nullptr; }

    // Instant replay, in place of open(): the packets go to `buffer` (their
    // times on its microsecond clock) and nothing is created on disk;
    // finish() and discard() only let the buffer go.
    bool openReplay(std::shared_ptr<ReplayBuffer> buffer);
    bool isReplay() const { return replay != nullptr; }
    // The streams as they stand, for a file made from the buffer later.
    ReplayStreams streams() const;
    // Instant replay: a recording of the same packets besides, in `file`
    // (made by ReplaySave::openFile from streams()), from the next video key
    // frame on, its times starting there; sound from before that key frame
    // is left out. detachRecording() ends the feed and hands the file back
    // for its finish; *started says whether a key frame came (else the file
    // holds nothing). Both on the orchestrator's thread while write() runs.
    void attachRecording(std::unique_ptr<OutputFile> file);
    std::unique_ptr<OutputFile> detachRecording(bool *started);
    bool hasRecording() const;
    const QString &path() const { return filePath; }

    // Below this many free bytes in the file's folder, write() fails with
    // ENOSPC so the recording ends while there is room to finish it; checked
    // at most once a second. 0 turns the check off.
    void setMinFreeBytes(int64_t bytes) { minFreeBytes = bytes; }

    // Writes one packet (its stream index and time stamps already set) and
    // unreferences it. The first failure is latched: it and every later call
    // return false without writing.
    bool write(AVPacket *packet);
    // Times the interleaving queue went over its byte limit and was written out.
    int64_t interleaveFlushes() const { return flushes; }
    // errno of the first failure (ENOSPC for a full disk or the free-space
    // guard, EIO when FFmpeg gave no errno), 0 while none.
    int errorCode() const { return error.load(std::memory_order_acquire); }

    // Ends the file (after the writer has stopped): trailer, close, and for
    // MP4/M4A the plain copy. True when the file at path() is a playable
    // recording afterwards.
    bool finish();
    // Closes and deletes the file and its marker (a recording that never started).
    void discard();

    // MP4 and M4A: written fragmented and finished by a copy.
    static bool isCrashSafeFormat(const QString &path);
    // Replaces a fragmented MP4/M4A (open as `fd`, no link followed) by a
    // plain one (streams copied, index at the front). False, with the
    // original untouched, when that cannot be done. With the number of
    // packets known, room for the index is reserved in front, which saves
    // faststart's second pass over the whole file.
    static bool makePlain(int fd, const QString &path, int64_t packetCount = 0);
    // The same for a file given by name (tools and tests).
    static bool makePlain(const QString &path, int64_t packetCount = 0);
    // The same result without muxing again: the bytes are copied as they
    // are, with the index written in front of them (Mp4InPlace). False, with
    // the original untouched, when its layout is not understood.
    static bool copyIndexFirst(int fd, const QString &path);
    // Files up to this size are finished by one of the copies above (index in front);
    // larger ones, and any without room for a copy, get their index written
    // in place after the data (Mp4InPlace), which costs no copy. The copy and
    // its sync cost about 1.4 ms per MiB against some 20 ms for the index in
    // place, whatever the size: a clip of up to about a minute is ready to
    // play over a network at a few tens of ms more, and a longer or 4K
    // recording does not wait for a copy of itself.
    static constexpr int64_t kCopyLimitBytes = int64_t(32) << 20;
    static constexpr int64_t kCopySpareBytes = int64_t(64) << 20;
    // The finish of a fragmented file (open read-write as `fd`, its marker
    // id `id`) by whichever way suits it (above); false, with the
    // fragmented file kept, when neither worked.
    static bool finishFragmented(int fd, const QString &path, const QByteArray &id, int64_t packetCount);
    // True when FFmpeg opens the file and reads a packet from it.
    static bool isPlayable(const QString &path);
    // Finishes the recordings in `dir` whose marker a dead process left behind
    // and removes stale temporary copies; returns the files it finished or kept.
    // Only markers that prove themselves this user's, beside the very file
    // they were written for, count (RecordingMarker); anything else is left
    // exactly as it is. `stop`, when set, ends the work between files.
    static QStringList recoverFolder(const QString &dir, const std::atomic<bool> *stop = nullptr);
    static QString markerPath(const QString &path);
    static QString finishingPath(const QString &path);
    // Ends every open recording now, whatever its writer is doing: the way
    // out when the process must end at once (the X connection is gone). The
    // trailer is written, so the file is complete and plays; the plain copy
    // is left to the next start (the marker stays), since other threads may
    // end the process at any moment.
    static void finishAllForExit();

private:
    struct ContextDeleter
    {
        void operator()(AVFormatContext *c) const;
    };
    bool finishLocked(bool plainCopy);
    void discardLocked();
    void fail(int averror, const char *what);
    void closeFile();
    bool freeSpaceLow();
    void trackInterleaving(int streamIndex, int64_t dtsUs, int size);
    bool keepForReplay(AVPacket *packet);
    void feedRecording(const AVPacket *packet, int64_t timeUs, bool video);
    void startWriteback();

    // Packets handed to the muxer that are probably still in its queue:
    // those later than the stream furthest behind.
    struct Pending
    {
        int64_t dtsUs;
        int size;
    };
    std::vector<std::deque<Pending>> pending;
    std::vector<int64_t> lastDtsUs;
    int64_t pendingBytes = 0;
    int64_t flushes = 0;

    std::unique_ptr<AVFormatContext, ContextDeleter> ctx;
    QString filePath;
    RecordingMarker::Marker marker;
    bool fragmented = false;
    bool headerWritten = false;
    std::atomic<int> error { 0 };
    // Held by write() and the finish, so an emergency finish never meets a write.
    mutable std::mutex writeLock;
    int64_t minFreeBytes = 0;
    int64_t lastSpaceCheckUs = 0;
    int64_t packetsWritten = 0;
    // The file as created, for starting the write-back of what the muxer
    // wrote every few megabytes instead of 30 s later: a power cut loses
    // less, and the finish's sync has only the last seconds left to write.
    SafeFile::Fd diskFd;
    int64_t writebackFrom = 0;
    static constexpr int64_t kWritebackStepBytes = int64_t(4) << 20;
    std::shared_ptr<ReplayBuffer> replay;
    // The recording fed from the replay's packets (under writeLock).
    std::unique_ptr<OutputFile> recording;
    bool recordingStarted = false;
    int64_t recordingStartUs = 0;
    // Sound muxed before the recording's first key frame, which may be
    // stamped after it (the picture's encoder runs behind): a few seconds.
    std::deque<std::pair<AVPacket *, int64_t>> soundAhead;
    void dropSoundAhead();
};
