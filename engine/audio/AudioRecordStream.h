// The sound record stream seam: a record stream from one source of the sound
// server in float32 at the source's own rate and channel count, read by
// polling like a capture client: readable size, peek, drop. The stream has
// its own connection, so losing it (device gone, server gone) affects nothing
// else. The platform layer implements it (platform/pulse: PulseRecordStream)
// and the engine only sees this interface.
//
// Threads: open() on one thread, then read()/close() from one thread at a
// time (the capture thread); the connection's own loop runs beside them.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class AudioRecordStream
{
public:
    enum ReadResult { Data, Empty, Lost };

    virtual ~AudioRecordStream() = default;

    // sourceName: the server's name of the source (a sink's monitor for
    // system sound). The stream never follows the server's moves to another
    // device: the capture decides itself which device it records. rate and
    // channels: the format to record in, 0 for the source's own. Returns false
    // with error naming the failing call.
    virtual bool open(
        const QString &sourceName, const char *streamName, QString *error, int rate = 0, int channels = 0)
        = 0;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Interleaved float32: four bytes a sample.
    int bytesPerFrame() const { return channels() * 4; }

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
    virtual ReadResult read(QByteArray *out, QString *error, int64_t *captureTime = nullptr) = 0;
    // Safe to call on a stream that is not open; open() may follow again.
    virtual void close() = 0;

    // Size in microseconds of the last sudden move of the dating (positive:
    // later), when the server's timing and the count of frames parted for good
    // (frames lost by the server); 0 when none since the last call.
    virtual int64_t takeDatingJump() = 0;
};

// A new, closed record stream on the session's sound server. Defined by the
// platform layer; never null.
std::unique_ptr<AudioRecordStream> createAudioRecordStream();
