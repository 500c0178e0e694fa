#include "platform/pulse/PulseRecordStream.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/pulse/PulseSession.h"

namespace {

struct SourceSpec {
    bool found = false;
    pa_sample_spec sampleSpec;
};

void onSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    if (eol || !info)
        return;
    auto *s = static_cast<SourceSpec *>(userdata);
    s->sampleSpec = info->sample_spec;
    s->found = true;
}

int64_t monotonicMicroseconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

QString pulseError(const char *call, pa_context *ctx)
{
    return QStringLiteral("%1 error,ret=%2")
        .arg(QLatin1String(call), QString::fromUtf8(pa_strerror(pa_context_errno(ctx))));
}

} // namespace

std::unique_ptr<AudioRecordStream> createAudioRecordStream()
{
    return std::make_unique<PulseRecordStream>();
}

PulseRecordStream::PulseRecordStream() = default;

PulseRecordStream::~PulseRecordStream()
{
    close();
}

bool PulseRecordStream::open(
    const QString &sourceName, const char *streamName, QString *error, int rate, int channels)
{
    close();
    session = std::make_unique<PulseSession>();
    if (!session->connect("vantorec", error))
        return false;
    QByteArray source = sourceName.toUtf8();
    session->lock();
    SourceSpec info;
    session->waitOperation(pa_context_get_source_info_by_name(session->context(), source.constData(),
                                                              onSourceInfo, &info));
    if (!info.found) {
        *error = pulseError("pa_context_get_source_info_by_name", session->context());
        session->unlock();
        return false;
    }
    pa_sample_spec sampleSpec;
    sampleSpec.format = PA_SAMPLE_FLOAT32LE;
    // A given format is kept across devices; the server converts.
    sampleSpec.rate = rate > 0 ? uint32_t(rate) : info.sampleSpec.rate;
    sampleSpec.channels = channels > 0 ? uint8_t(channels) : info.sampleSpec.channels;
    pa_channel_map map;
    pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
    stream = pa_stream_new(session->context(), streamName, &sampleSpec, &map);
    if (!stream) {
        *error = pulseError("pa_stream_new", session->context());
        session->unlock();
        return false;
    }
    // 20 ms fragments keep the latency low; the server buffers up to its
    // default maximum when we are late.
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof(attr));
    attr.fragsize = uint32_t(pa_usec_to_bytes(20000, &sampleSpec));
    // Timing info kept current and interpolated: read() dates every fragment.
    auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE
                                   | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(stream, source.constData(), &attr, flags) < 0) {
        *error = pulseError("pa_stream_connect_record", session->context());
        session->unlock();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state) || timer.elapsed() > 5000) {
            *error = pulseError("pa_stream_connect_record", session->context());
            session->unlock();
            return false;
        }
        session->pause();
    }
    sampleRate = int(sampleSpec.rate);
    channelCount = sampleSpec.channels;
    framesRead = 0;
    haveOrigin = false;
    framesSinceOrigin = 0;
    framesOff = 0;
    pendingJump = 0;
    // The first reads are dated from fresh timing info, not from what the
    // connection happened to bring along.
    refreshTiming(500);
    session->unlock();
    return true;
}

void PulseRecordStream::refreshTiming(int timeoutMs)
{
    session->waitOperation(pa_stream_update_timing_info(stream, nullptr, nullptr), timeoutMs);
}

int64_t PulseRecordStream::takeDatingJump()
{
    const int64_t jump = pendingJump;
    pendingJump = 0;
    return jump;
}

void PulseRecordStream::updateOrigin(int64_t now, int64_t readableFrames, int64_t frames)
{
    // Everything readable was captured by now: the frame at the read index
    // is at least as old as the frames queued behind it. This holds whatever
    // the timing info says, so an estimate that breaks it is put right at once.
    const int64_t latestOrigin = now - framesToUs(framesRead + readableFrames);
    int64_t measured = 0;
    bool timed = false;
    for (int attempt = 0; attempt < 2 && !timed; ++attempt) {
        const pa_timing_info *timing = pa_stream_get_timing_info(stream);
        pa_usec_t latency = 0;
        int negative = 0;
        if (timing && !timing->read_index_corrupt && !timing->write_index_corrupt
            && pa_stream_get_latency(stream, &latency, &negative) == 0) {
            // The latency of a record stream is the age of the frame at the read index.
            measured = (negative ? now + int64_t(latency) : now - int64_t(latency)) - framesToUs(framesRead);
            timed = true;
        } else if (!haveOrigin && attempt == 0) {
            // No timing yet: wait for it rather than guess from what is queued.
            refreshTiming(100);
        }
    }
    if (!haveOrigin) {
        origin = timed ? std::min(measured, latestOrigin) : latestOrigin;
        haveOrigin = true;
    } else if (origin > latestOrigin) {
        // Frames are dated later than they can have been captured (the
        // timing info the dating came from was stale). Large once the stream
        // has settled, this is a jump in the dating.
        if (origin - latestOrigin > int64_t(kJumpLimitMs) * 1000 && framesSinceOrigin >= int64_t(sampleRate) * 2)
            pendingJump = latestOrigin - origin;
        origin = latestOrigin;
    } else if (timed) {
        const int64_t error = std::min(measured, latestOrigin) - origin;
        if (std::llabs(error) <= int64_t(kJumpLimitMs) * 1000) {
            framesOff = 0;
            // Noise in the timing info is smoothed over many reads; the device's
            // clock running apart from the system's (well under 0.2 %) is followed.
            // While settling, right after the stream opened, corrections are quicker.
            const bool settling = framesSinceOrigin < int64_t(sampleRate) * 2;
            int64_t step = settling ? error / 4 : error / 16;
            const int64_t maxStep = std::max<int64_t>(1, framesToUs(frames) / 500);
            if (!settling)
                step = std::max(-maxStep, std::min(maxStep, step));
            origin += step;
        } else {
            // Frames lost by the server leave a difference that stays put;
            // stale timing info wanders. Only the first moves the dating.
            if (framesOff == 0 || std::llabs(error - offError) > int64_t(kJumpSteadyMs) * 1000) {
                framesOff = 0;
                offError = error;
            }
            framesOff += frames;
            if (framesOff >= int64_t(sampleRate) * kJumpHoldMs / 1000) {
                // The count of frames no longer matches the server's clock:
                // date from the timing info again.
                pendingJump = error;
                origin += error;
                framesOff = 0;
            }
        }
    }
    framesSinceOrigin += frames;
}

PulseRecordStream::ReadResult PulseRecordStream::read(QByteArray *out, QString *error, int64_t *captureTime)
{
    if (!stream)
        return Lost;
    session->lock();
    if (!session->alive() || pa_stream_get_state(stream) != PA_STREAM_READY) {
        // The server kills a stream that may not move when its device goes.
        *error = session->alive() ? QStringLiteral("pa_stream_get_state: stream %1")
                                        .arg(pa_stream_get_state(stream) == PA_STREAM_FAILED ? "failed" : "ended")
                                  : pulseError("pa_context_get_state", session->context());
        session->unlock();
        return Lost;
    }
    size_t readable = pa_stream_readable_size(stream);
    if (readable == size_t(-1)) {
        *error = pulseError("pa_stream_readable_size", session->context());
        session->unlock();
        return Lost;
    }
    if (readable == 0) {
        session->unlock();
        return Empty;
    }
    const void *data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0) {
        *error = pulseError("pa_stream_peek", session->context());
        session->unlock();
        return Lost;
    }
    if (bytes == 0) {
        session->unlock();
        return Empty;
    }
    const int frameBytes = bytesPerFrame();
    const int64_t frames = int64_t(bytes) / frameBytes;
    // The first frames are dated from timing info taken now. Interpolated
    // from an older snapshot, the stream's time runs on while its source
    // delivers nothing (a device waking up, a suspended master), and the
    // first frames would be dated that much too early.
    if (!haveOrigin)
        refreshTiming(100);
    updateOrigin(monotonicMicroseconds(), int64_t(std::max(readable, bytes)) / frameBytes, frames);
    if (captureTime)
        *captureTime = origin + framesToUs(framesRead);
    framesRead += frames;
    int old = out->size();
    out->resize(old + int(bytes));
    if (data)
        std::memcpy(out->data() + old, data, bytes);
    else
        std::memset(out->data() + old, 0, bytes);  // a hole: keep the time it covers
    pa_stream_drop(stream);
    session->unlock();
    return Data;
}

void PulseRecordStream::close()
{
    if (stream) {
        session->lock();
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
        session->unlock();
    }
    session.reset();
}
