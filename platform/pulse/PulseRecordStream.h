// The Pulse record stream behind AudioRecordStream (engine/audio): one
// source in float32 at the source's own rate and channel count, read by
// polling like a capture client: readable size, peek, drop. The stream has
// its own connection, so losing it (device gone, server gone) affects nothing
// else.
//
// Thread-safety: open() on one thread, then read()/close() from one thread at
// a time (the capture thread); the connection's own loop runs beside them.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

#include "engine/audio/AudioRecordStream.h"

class PulseSession;
struct pa_stream;

class PulseRecordStream : public AudioRecordStream
{
public:
    PulseRecordStream();
    ~PulseRecordStream() override;

    // sourceName: Pulse source (a sink's monitor for system sound). The
    // stream is opened with PA_STREAM_DONT_MOVE: the server ends it rather
    // than move it when its device goes. The rest as AudioRecordStream.
    bool open(const QString &sourceName, const char *streamName, QString *error, int rate = 0,
        int channels = 0) override;
    int rate() const override { return sampleRate; }
    int channels() const override { return channelCount; }

    // As AudioRecordStream: the first frame's capture time comes from the
    // stream's timing info (the latency of a record stream is the age of the
    // frame at the read index), interpolated and updated automatically.
    ReadResult read(QByteArray *out, QString *error, int64_t *captureTime = nullptr) override;
    void close() override;

    // As AudioRecordStream; the limits below tell a jump from noise.
    int64_t takeDatingJump() override;

    // Beyond this, a difference between the timing info and the count of
    // frames is not noise; held steady (within kJumpSteadyMs) for kJumpHoldMs
    // of frames it moves the dating at once.
    static constexpr int kJumpLimitMs = 80;
    static constexpr int kJumpSteadyMs = 20;
    static constexpr int kJumpHoldMs = 1000;

private:
    // Updates the first frame's capture time from the read at the read index
    // (readableFrames waiting, the first `frames` of them taken) at monotonic now.
    void updateOrigin(int64_t now, int64_t readableFrames, int64_t frames);
    // Asks the server for fresh timing info and waits at most timeoutMs (lock held).
    void refreshTiming(int timeoutMs);
    int64_t framesToUs(int64_t frames) const { return frames * 1000000 / sampleRate; }

    std::unique_ptr<PulseSession> session;
    pa_stream *stream = nullptr;
    int sampleRate = 0;
    int channelCount = 0;
    // Frames taken from the stream since it was opened, holes included.
    int64_t framesRead = 0;
    // Estimated capture time (monotonic us) of the stream's first frame.
    int64_t origin = 0;
    bool haveOrigin = false;
    // Frames read since origin was first set (settling is quicker at first).
    int64_t framesSinceOrigin = 0;
    // Frames read while the timing info stayed beyond kJumpLimitMs.
    int64_t framesOff = 0;
    int64_t offError = 0;
    int64_t pendingJump = 0;
};
