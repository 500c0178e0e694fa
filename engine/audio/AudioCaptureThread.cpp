#include "engine/audio/AudioCaptureThread.h"

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "engine/audio/AudioEvents.h"
#include "engine/audio/AudioRecordStream.h"
#include "logger/Logger.h"

AudioCaptureThread::AudioCaptureThread(AudioSampleFifo *fifo, const std::atomic<bool> *running,
                                       int outSampleRate, const char *threadName, QObject *parent)
    : QThread(parent), fifo(fifo), running(running), outSampleRate(outSampleRate), threadName(threadName)
{
    setObjectName(QLatin1String(threadName));
}

AudioCaptureThread::~AudioCaptureThread() = default;

bool AudioCaptureThread::openChosen()
{
    const AudioDeviceChoice c = AudioDevices::choose(direction());
    if (c.id.isEmpty()) {
        LOG_ERROR() << "Get Audio Device Endpoint error," << c.error;
        return false;
    }
    LOG_INFO() << "open deviceID:" << c.id;
    LOG_INFO() << "open deviceName:" << c.name;
    if (!openDevice(c, false))
        return false;
    openedId = c.id;
    openedName = c.name;
    LOG_DEBUG() << "nChannels:" << stream->channels();
    LOG_DEBUG() << "nSamplesPerSec:" << stream->rate();
    LOG_DEBUG() << "nBlockAlign:" << stream->bytesPerFrame();
    return true;
}

bool AudioCaptureThread::openDevice(const AudioDeviceChoice &c, bool quiet)
{
    std::unique_ptr<AudioRecordStream> next = createAudioRecordStream();
    QString error;
    if (!next->open(c.recordSource, threadName, &error, streamRate, streamChannels)) {
        if (!quiet)
            LOG_ERROR() << "open record stream error," << error << "source:" << c.recordSource;
        return false;
    }
    if (stream)
        stream->close();
    stream = std::move(next);
    streamRate = stream->rate();
    streamChannels = stream->channels();
    currentId = c.id;
    followsDefault = c.followsDefault;
    const int blockBytes = kBlockFrames * stream->bytesPerFrame();
    if (block.size() != blockBytes) {
        block.resize(blockBytes);
        block.fill(0);
    }
    blockFill = 0;
    heldBack.clear();
    heldFrames = 0;
    return true;
}

int AudioCaptureThread::sourceRate() const
{
    return stream ? stream->rate() : 0;
}

int AudioCaptureThread::sourceChannels() const
{
    return stream ? stream->channels() : 0;
}

void AudioCaptureThread::run()
{
    LOG_DEBUG() << threadName << "run";
    // Set-up failed: there is no stream to touch. Keep to the flag protocol
    // so a caller that started us anyway can still stop us.
    if (!ready || !stream) {
        LOG_ERROR() << threadName << "not set up, capture skipped";
        while (!stopFlag)
            msleep(10);
        return;
    }
    defaultTimer.start();
    while (!stopFlag) {
        const bool isRunning = running->load();
        if (isRunning && !wasRunning) {
            runClock.start();
            if (!sharedClock)
                ownClock.resume();
            // Frames captured before the (re)start are dropped by their
            // capture time as they come in, however late the server hands
            // them over; the first frame kept is the first one captured from
            // the start on.
            keepFrom = clock()->toMonotonic(resumeSession);
            trimStart = true;
            alignNext = true;
            wasRunning = true;
            // The last packets read while paused may hold frames captured
            // after the start, read before this thread saw the flag.
            for (const HeldPacket &held : heldBack)
                takePacket(held.data, held.captureTime);
            heldBack.clear();
            heldFrames = 0;
        } else if (!isRunning && wasRunning) {
            runMs += runClock.elapsed();
            resumeSession = clock()->now();
            // What was captured up to now belongs before the pause.
            if (!lost)
                keepTail();
            if (!sharedClock)
                ownClock.pause();
            wasRunning = false;
        }
        if (lost) {
            if (isRunning)
                writeSilence();
            tryReopen();
            if (lost)
                msleep(10);
            continue;
        }
        followDefault();
        if (lost)
            continue;
        if (isRunning)
            captureRunning();
        else
            discardPaused();
    }
    if (wasRunning) {
        runMs += runClock.elapsed();
        // Stopped while running: everything up to the stop is kept.
        if (lost)
            writeSilence();
        else
            keepTail();
    }
    // Captured frames against running time tell whether the device kept pace.
    LOG_DEBUG() << threadName << "source frames captured:" << capturedFrames << "running ms:" << runMs;
    if (filledSamples > 0 || skippedSamples > 0)
        LOG_INFO() << threadName << "samples of silence filled:" << filledSamples
                   << "samples dropped as already covered:" << skippedSamples;
    if (stream)
        stream->close();
    LOG_DEBUG() << threadName << "exit";
}

void AudioCaptureThread::tryReopen()
{
    if (reopenTimer.elapsed() < kReopenIntervalMs)
        return;
    reopenTimer.start();
    // The lost device itself when it is back; else a new default, for a
    // capture that was on the default or when the user picked another default.
    AudioDeviceChoice c = AudioDevices::byId(direction(), currentId);
    if (!c.id.isEmpty()) {
        c.followsDefault = followsDefault;
    } else {
        const QString def = AudioDevices::defaultId(direction());
        if (def.isEmpty() || (!followsDefault && def == defaultAtLoss))
            return;
        c = AudioDevices::byId(direction(), def);
        if (c.id.isEmpty())
            return;
    }
    if (!openDevice(c, true))
        return;
    lost = false;
    alignNext = true;
    defaultTimer.start();
    LOG_INFO() << threadName << "audio device back, capture continues on" << c.id << c.name;
    deviceChanged();
    emit AudioEvents::instance()->deviceRestored(eventSource());
}

void AudioCaptureThread::followDefault()
{
    if (!followsDefault || defaultTimer.elapsed() < kDefaultCheckMs)
        return;
    defaultTimer.start();
    const QString def = AudioDevices::defaultId(direction());
    if (def.isEmpty() || def == currentId)
        return;
    const AudioDeviceChoice c = AudioDevices::byId(direction(), def);
    if (c.id.isEmpty())
        return;
    // What the old device captured up to now still belongs to the recording.
    if (wasRunning)
        keepTail();
    if (lost)
        return;
    const QString old = currentId;
    if (!openDevice(c, false))
        return;
    alignNext = true;
    LOG_INFO() << threadName << "default device changed, capture moved from" << old << "to" << c.id;
    deviceChanged();
    emit AudioEvents::instance()->deviceSwitched(eventSource(), c.name);
}

void AudioCaptureThread::watchForSilence(const char *data, int bytes)
{
    if (!watchSilence || silenceWarned)
        return;
    const auto *f = reinterpret_cast<const float *>(data);
    const int n = bytes / int(sizeof(float));
    for (int i = 0; i < n; ++i) {
        if (f[i] != 0.0f) {
            zeroFrames = 0;
            return;
        }
    }
    zeroFrames += bytes / stream->bytesPerFrame();
    if (zeroFrames >= qint64(kSilentWarnSeconds) * stream->rate()) {
        silenceWarned = true;
        LOG_WARNING() << threadName << "only digital silence for seconds:" << kSilentWarnSeconds;
        emit AudioEvents::instance()->microphoneSilent();
    }
}

void AudioCaptureThread::captureRunning()
{
    packet.clear();
    QString error;
    int64_t captureTime = 0;
    switch (stream->read(&packet, &error, &captureTime)) {
    case AudioRecordStream::Empty:
        msleep(10);
        break;
    case AudioRecordStream::Data:
        reportDatingJump();
        takePacket(packet, captureTime);
        break;
    case AudioRecordStream::Lost:
        LOG_WARNING() << threadName << "audio device lost, capture ended," << error;
        onDeviceLost();
        break;
    }
}

void AudioCaptureThread::takePacket(const QByteArray &data, int64_t captureTime)
{
    const int frameBytes = stream->bytesPerFrame();
    int skip = 0;
    if (trimStart) {
        const int frames = data.size() / frameBytes;
        const int64_t early = keepFrom - captureTime;
        skip = int(qBound<int64_t>(0, (early * stream->rate() + 999999) / 1000000, frames));
        if (skip < frames)
            trimStart = false;
        captureTime += int64_t(skip) * 1000000 / stream->rate();
    }
    const int bytes = data.size() - skip * frameBytes;
    if (bytes <= 0)
        return;
    capturedFrames += bytes / frameBytes;
    watchForSilence(data.constData() + skip * frameBytes, bytes);
    appendToBlock(data.constData() + skip * frameBytes, bytes, captureTime);
}

void AudioCaptureThread::reportDatingJump()
{
    const int64_t jump = stream->takeDatingJump();
    if (jump != 0)
        LOG_WARNING() << threadName << "audio jump: the server's timing and the frames captured parted, ms:"
                      << jump / 1000.0;
}

void AudioCaptureThread::discardPaused()
{
    if (!drainReadable())
        return;
    msleep(4);
}

bool AudioCaptureThread::drainReadable()
{
    QString error;
    // Bounded: a slow machine must not spend the recording here while the
    // server keeps delivering; what is left is dated and placed as usual.
    QElapsedTimer spent;
    spent.start();
    const int heldLimit = stream->rate() * kHeldBackMs / 1000;
    while (spent.elapsed() < kDrainLimitMs) {
        packet.clear();
        int64_t captureTime = 0;
        switch (stream->read(&packet, &error, &captureTime)) {
        case AudioRecordStream::Data:
            reportDatingJump();
            heldBack.push_back({captureTime, packet});
            heldFrames += packet.size() / stream->bytesPerFrame();
            while (heldFrames - heldBack.front().data.size() / stream->bytesPerFrame() >= heldLimit) {
                heldFrames -= heldBack.front().data.size() / stream->bytesPerFrame();
                heldBack.pop_front();
            }
            continue;
        case AudioRecordStream::Empty:
            return true;
        case AudioRecordStream::Lost:
            LOG_WARNING() << threadName << "audio device lost while paused, capture ended," << error;
            onDeviceLost();
            return false;
        }
    }
    return true;
}

void AudioCaptureThread::appendToBlock(const char *data, int bytes, int64_t captureTime)
{
    const int blockBytes = block.size();
    const int frameBytes = stream->bytesPerFrame();
    int offsetFrames = 0;
    while (bytes > 0) {
        if (blockFill == 0)
            blockStart = captureTime + int64_t(offsetFrames) * 1000000 / stream->rate();
        int take = qMin(bytes, blockBytes - blockFill);
        offsetFrames += take / frameBytes;
        memcpy(block.data() + blockFill, data, size_t(take));
        blockFill += take;
        data += take;
        bytes -= take;
        if (blockFill == blockBytes) {
            bool ok = processBlock(reinterpret_cast<const float *>(block.constData()), blockBytes / frameBytes);
            blockFill = 0;
            if (!ok) {
                LOG_ERROR() << threadName << "block processing failed, capture ended";
                onDeviceLost();
                return;
            }
        }
    }
}

void AudioCaptureThread::keepTail()
{
    // The server hands a frame over one fragment and its own latency after
    // capturing it; frames captured before now are still on their way.
    const int64_t end = SessionClock::monotonicNow();
    QElapsedTimer waited;
    waited.start();
    QString error;
    const int frameBytes = stream->bytesPerFrame();
    while (!lost && waited.elapsed() < kTailWaitMs) {
        packet.clear();
        int64_t captureTime = 0;
        const AudioRecordStream::ReadResult result = stream->read(&packet, &error, &captureTime);
        if (result == AudioRecordStream::Empty) {
            msleep(5);
            continue;
        }
        if (result == AudioRecordStream::Lost) {
            LOG_WARNING() << threadName << "audio device lost, capture ended," << error;
            onDeviceLost();
            return;
        }
        const int frames = packet.size() / frameBytes;
        const int64_t beforeEnd = end - captureTime;
        const int keep = int(qBound<int64_t>(0, beforeEnd * stream->rate() / 1000000, frames));
        capturedFrames += keep;
        if (keep > 0)
            appendToBlock(packet.constData(), keep * frameBytes, captureTime);
        if (keep < frames)
            break;
    }
    if (!lost)
        flushBlock();
}

void AudioCaptureThread::flushBlock()
{
    const int frameBytes = stream ? stream->bytesPerFrame() : 0;
    if (frameBytes > 0 && blockFill >= frameBytes
        && !processBlock(reinterpret_cast<const float *>(block.constData()), blockFill / frameBytes)) {
        LOG_ERROR() << threadName << "block processing failed";
    }
    blockFill = 0;
}

void AudioCaptureThread::onDeviceLost()
{
    // What was gathered before the loss still belongs to the recording.
    flushBlock();
    stream->close();
    lost = true;
    reopenTimer.start();
    defaultAtLoss = AudioDevices::defaultId(direction());
    LOG_INFO() << threadName << "continues with silence until the device is back";
    emit AudioEvents::instance()->deviceLost(eventSource());
}

void AudioCaptureThread::writeSilence()
{
    // Silence up to the running time, in pieces of at least 10 ms.
    const qint64 due = clock()->now() * outSampleRate / 1000000 - fifoWritten;
    if (due < outSampleRate / 100)
        return;
    writeZeros(qMin<qint64>(due, outSampleRate));
}

void AudioCaptureThread::compensateDrift(SwrContext *swr, int outSamples)
{
    if (lost || outSamples <= 0)
        return;
    // Where the block's first frame belongs in the FIFO, and where it will
    // land: behind what was written and what the resampler still holds.
    const double due = double(clock()->toSession(blockStart)) * outSampleRate / 1e6;
    const double lands = double(fifoWritten - skipPending) + double(swr_get_delay(swr, outSampleRate));
    const double lead = lands - due;
    const double limit = double(outSampleRate) * kAlignLimitMs / 1000;
    if (alignNext || std::fabs(lead) > limit) {
        // Blocks are dated by their frame count, so after the first one they
        // follow on seamlessly: a jump now means lost or stalled capture.
        if (!alignNext)
            LOG_WARNING() << threadName << "audio jump, ms:" << lead * 1000 / outSampleRate
                          << "at running ms:" << clock()->toSession(blockStart) / 1000.0;
        LOG_DEBUG() << threadName << "audio position set to the clock, off by ms:" << lead * 1000 / outSampleRate
                    << "block captured at running ms:" << clock()->toSession(blockStart) / 1000.0;
        alignNext = false;
        swr_set_compensation(swr, 0, outSamples);
        if (lead < 0)
            writeZeros(qint64(std::lround(-lead))); // a gap: silence keeps later samples on time
        else
            skipPending = qint64(std::lround(lead)); // already covered: the first samples go
        return;
    }
    // A quarter of the difference per block, never more than 0.2 % of the block.
    const int maxDelta = qMax(1, outSamples / 500);
    const int delta = qBound(-maxDelta, int(std::lround(-lead * 0.25)), maxDelta);
    if (swr_set_compensation(swr, delta, outSamples) < 0)
        LOG_WARNING() << threadName << "swr_set_compensation error";
}

void AudioCaptureThread::writeZeros(qint64 samples)
{
    std::vector<float> zeros(size_t(qMin<qint64>(samples, outSampleRate / 10)), 0.0f);
    while (samples > 0) {
        const int n = int(qMin<qint64>(samples, qint64(zeros.size())));
        uint8_t *planes[2] = {reinterpret_cast<uint8_t *>(zeros.data()), reinterpret_cast<uint8_t *>(zeros.data())};
        const qint64 before = fifoWritten;
        writeToFifo(planes, n);
        if (fifoWritten == before)
            return; // no room: the next block finds the gap again
        filledSamples += n;
        samples -= n;
    }
}

void AudioCaptureThread::writeToFifo(uint8_t *const *planes, int samples)
{
    if (samples <= 0)
        return;
    if (skipPending > 0 && !lost) {
        const int skip = int(qMin<qint64>(skipPending, samples));
        skipPending -= skip;
        skippedSamples += skip;
        samples -= skip;
        if (samples == 0)
            return;
        uint8_t *rest[2] = {planes[0] + size_t(skip) * sizeof(float), planes[1] + size_t(skip) * sizeof(float)};
        writeToFifo(rest, samples);
        return;
    }
    const int space = fifo->space();
    if (space < samples) {
        LOG_WARNING() << "audio fifo size:" << fifo->size() << ", remain:" << space;
        LOG_WARNING() << "av_audio_fifo_space not enough space";
        // Not counted as written: the next block sees the gap and fills it.
        return;
    }
    int ret = fifo->write(reinterpret_cast<void *const *>(planes), samples);
    if (ret < samples)
        LOG_ERROR() << "av_audio_fifo_write err" << ret;
    else
        fifoWritten += samples;
}

SwrContext *AudioCaptureThread::makeResampler(int inChannels, AVSampleFormat inFormat, int inRate, int outChannels,
                          AVSampleFormat outFormat, int outRate)
{
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext *ctx = nullptr;
    int ret = swr_alloc_set_opts2(&ctx, &outLayout, outFormat, outRate, &inLayout, inFormat, inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (ret < 0 || !ctx) {
        LOG_DEBUG() << "swr_alloc_set_opts error";
        swr_free(&ctx);
        return nullptr;
    }
    // Resample even at equal rates, so drift compensation never has to
    // re-initialise the context mid-recording.
    av_opt_set_int(ctx, "swr_flags", SWR_FLAG_RESAMPLE, 0);
    ret = swr_init(ctx);
    if (ret < 0) {
        LOG_DEBUG() << "swr_init error, ret=" << ret;
        swr_free(&ctx);
        return nullptr;
    }
    return ctx;
}
