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
    // fragment's first frame was captured: the time of the read less the
    // stream's latency, as the server's timing info tells it.
    ReadResult read(QByteArray *out, QString *error, int64_t *captureTime = nullptr);
    void close();

private:
    std::unique_ptr<PulseSession> session;
    pa_stream *stream = nullptr;
    int sampleRate = 0;
    int channelCount = 0;
};
