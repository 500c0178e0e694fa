#include "engine/audio/SystemSoundCaptureThread.h"

extern "C" {
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include "logger/Logger.h"

SystemSoundCaptureThread::SystemSoundCaptureThread(AudioSampleFifo *fifo, const std::atomic<bool> *running,
                                                   const std::atomic<bool> *recorderStop, int outSampleRate,
                                                   QObject *parent)
    : AudioCaptureThread(fifo, running, outSampleRate, "SystemSoundCaptureThread", parent),
      recorderStop(recorderStop)
{
    ready = setUp();
}

SystemSoundCaptureThread::~SystemSoundCaptureThread()
{
    futureExit();
    swr_free(&resampler);
    if (outPlanes) {
        av_freep(&outPlanes[0]);
        av_freep(&outPlanes);
    }
}

bool SystemSoundCaptureThread::setUp()
{
    // The output the user chose while it is present, else the default one.
    if (!openChosen())
        return false;

    resampler = makeResampler(sourceChannels(), AV_SAMPLE_FMT_FLT, sourceRate(), 2, AV_SAMPLE_FMT_FLTP,
                              outSampleRate);
    if (!resampler)
        return false;
    const qint64 delay = swr_get_delay(resampler, sourceRate());
    // Room for the delay, and for drift compensation's extra samples.
    outCapacity = int(((delay + kBlockFrames) * outSampleRate + sourceRate() - 1) / sourceRate()) + 512;
    LOG_DEBUG() << "dst_nb_samples:" << outCapacity;
    if (av_samples_alloc_array_and_samples(&outPlanes, nullptr, 2, outCapacity, AV_SAMPLE_FMT_FLTP, 0) < 0) {
        LOG_ERROR() << "av_frame_get_buffer audio error";
        outPlanes = nullptr;
        return false;
    }
    startPlayback();
    return true;
}

void SystemSoundCaptureThread::startPlayback()
{
    playbackStop = false;
    // A QThread: the audio output needs Qt's timers, which a plain thread lacks.
    playback.reset(
        QThread::create(playPcmFunction, currentId, recorderStop, &playbackStop, playbackTaskName()));
    playback->start();
}

void SystemSoundCaptureThread::stopPlayback()
{
    playbackStop = true;
    if (playback) {
        playback->wait();
        playback.reset();
    }
}

void SystemSoundCaptureThread::deviceChanged()
{
    // Keep the new device's monitor flowing instead of the old one's, unless
    // the owner has ended the playback for good meanwhile.
    std::lock_guard<std::mutex> locker(playbackLock);
    if (playbackEnded)
        return;
    stopPlayback();
    startPlayback();
}

bool SystemSoundCaptureThread::processBlock(const float *interleaved, int frames)
{
    const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(interleaved)};
    compensateDrift(resampler, int(qint64(frames) * outSampleRate / sourceRate()));
    int n = swr_convert(resampler, outPlanes, outCapacity, in, frames);
    if (n < 0) {
        LOG_WARNING() << "swr_convert err";
        return true;
    }
    writeToFifo(outPlanes, n);
    return true;
}

void SystemSoundCaptureThread::futureExit()
{
    std::lock_guard<std::mutex> locker(playbackLock);
    playbackEnded = true;
    stopPlayback();
    LOG_DEBUG() << "future isFinished:" << true;
}
