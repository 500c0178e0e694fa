// A record stream from one Pulse source in float32 at the source's own rate
// and channel count, read by polling like a capture client: readable size,
// peek, drop. The stream has its own connection, so losing it (device gone,
// server gone) affects nothing else.
//
// Thread-safety: open() on one thread, then read()/close() from one thread at
// a time (the capture thread); the connection's own loop runs beside them.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class PulseSession;
struct pa_stream;

class PulseRecordStream
{
public:
    enum ReadResult { Data, Empty, Lost };

    PulseRecordStream();
    ~PulseRecordStream();

    // sourceName: Pulse source (a sink's monitor for system sound). The
    // stream never follows the server's moves to another device: the capture
    // decides itself which device it records. rate and channels: the format
    // to record in, 0 for the source's own. Returns false with error naming
    // the failing call.
    bool open(
        const QString &sourceName, const char *streamName, QString *error, int rate = 0, int channels = 0);
    int rate() const { return sampleRate; }
    int channels() const { return channelCount; }
    int bytesPerFrame() const { return channelCount * 4; }

    // Takes at most one fragment of captured data and appends it to out (a
    // hole in the stream is appended as silence). Lost once the stream or its
    // connection has failed; error then says why. With Data, *captureTime
    // (when given) is the CLOCK_MONOTONIC time in microseconds at which the
    // fragment's first frame was captured.
    //
    // Frames are dated by their count since the stream's first frame, whose
    // capture time is taken from the server's timing info (the age of the
    // frame at the read index) and kept up to date in small steps, so a
    // burst of frames the server held back is dated where it was captured,
    // not where it arrived. Every read, whether or not it asks for the time,
    // feeds this estimate.
    ReadResult read(QByteArray *out, QString *error, int64_t *captureTime = nullptr);
    void close();

    // Size in microseconds of the last sudden move of the dating (positive:
    // later), when the server's timing and the count of frames parted for good
    // (frames lost by the server); 0 when none since the last call.
    int64_t takeDatingJump();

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
