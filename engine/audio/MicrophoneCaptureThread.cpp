/*
 * Turns each captured microphone block into recording audio. The constructor runs setUp, which
 * creates the noise suppressor, opens a source and builds two resamplers; its result is kept in
 * ready. processBlock then takes each block of interleaved float through three steps: conversion
 * to 32 kHz mono 16-bit, noise suppression in 10 ms chunks, and conversion to stereo planar float
 * at outSampleRate, appended to the FIFO. Every failure in setUp returns before the later members
 * are made, so the destructor can meet null resamplers.
 */
#include "engine/audio/MicrophoneCaptureThread.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "engine/audio/NoiseSuppressor.h"
#include "logger/Logger.h"


MicophoneCaptureThread::MicophoneCaptureThread(AudioSampleFifo *fifo, const std::atomic<bool> *running,
                                               int outSampleRate, QObject *parent)
    : AudioCaptureThread(fifo, running, outSampleRate, "MicophoneCaptureThread", parent)
{
    ready = setUp();
}

MicophoneCaptureThread::~MicophoneCaptureThread()
{
    // swr_free does nothing for a null context, which covers a setUp that stopped before making
    // either resampler.
    swr_free(&toSuppressor);
    swr_free(&toOutput);
}

bool MicophoneCaptureThread::setUp()
{
    suppressor = std::make_unique<NoiseSuppressor>();
    QString error;
    if (!suppressor->init(&error)) {
        LOG_ERROR() << error;
        return false;
    }
    // The microphone the user chose, else the default one, else the first.
    if (!openChosen()) {
        LOG_ERROR() << "Get Device Audio Endpoint error";
        return false;
    }
    watchSilence = true;

    // Converts whatever the source delivers (its channels, float, its rate) to one 16-bit channel
    // at the suppressor's rate.
    toSuppressor = makeResampler(sourceChannels(), AV_SAMPLE_FMT_FLT, sourceRate(), 1, AV_SAMPLE_FMT_S16,
                                 NoiseSuppressor::kSampleRate);
    if (!toSuppressor)
        return false;
    // Ceiling of one block's frames rescaled to 32 kHz; for instance 24000 frames from a 48000 Hz
    // source give 16000.
    webRtcSamples = int((qint64(kBlockFrames) * NoiseSuppressor::kSampleRate + sourceRate() - 1) / sourceRate());
    // Room for the resampler's own delay on top of one converted block.
    webRtcSamples += 256;
    // Two regions: the converted samples (webRtcSamples), then the suppressor output, which
    // process() needs to hold n + kChunkSamples.
    webRtcBuffer.reset(new (std::nothrow) int16_t[size_t(webRtcSamples) * 2 + NoiseSuppressor::kChunkSamples]);
    if (!webRtcBuffer) {
        LOG_DEBUG() << "samples alloc error";
        return false;
    }
    LOG_DEBUG() << "src_nb_samples:" << kBlockFrames;
    LOG_DEBUG() << "webRtcSamples:" << webRtcSamples;
    toOutput = makeResampler(1, AV_SAMPLE_FMT_S16, NoiseSuppressor::kSampleRate, 2, AV_SAMPLE_FMT_FLTP,
                             outSampleRate);
    return toOutput != nullptr;
}

bool MicophoneCaptureThread::processBlock(const float *interleaved, int frames)
{
    int16_t *converted = webRtcBuffer.get();
    int16_t *suppressed = webRtcBuffer.get() + webRtcSamples;
    const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(interleaved)};
    uint8_t *out16[1] = {reinterpret_cast<uint8_t *>(converted)};
    // Output is capped at webRtcSamples; an error counts as no samples, so the suppressor only
    // gets what it already holds.
    int n = swr_convert(toSuppressor, out16, webRtcSamples, in, frames);
    if (n < 0) {
        LOG_WARNING() << "swr_convert err";
        n = 0;
    }
    const int processed = suppressor->process(converted, n, suppressed);
    // Fewer than one chunk is gathered yet; nothing to write, and capture goes on.
    if (processed <= 0)
        return true;

    // Ceiling of the suppressed count at outSampleRate plus 512 of slack for resampler delay: 320
    // samples to 44100 Hz give 441 + 512 = 953.
    const int capacity = int((qint64(processed) * outSampleRate + NoiseSuppressor::kSampleRate - 1)
                             / NoiseSuppressor::kSampleRate) + 512;
    uint8_t **planes = nullptr;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, 2, capacity, AV_SAMPLE_FMT_FLTP, 0) < 0) {
        LOG_ERROR() << "av_samples_alloc_array_and_samples error";
        // This is processBlock's only false return; the other failures only log.
        return false;
    }
    // Passes the expected output count, rounded down: 320 suppressed samples at 44100 Hz give 441.
    compensateDrift(toOutput, int(qint64(processed) * outSampleRate / NoiseSuppressor::kSampleRate));
    const uint8_t *in16[1] = {reinterpret_cast<const uint8_t *>(suppressed)};
    int m = swr_convert(toOutput, planes, capacity, in16, processed);
    if (m < 0)
        LOG_WARNING() << "swr_convert err";
    else
        writeToFifo(planes, m);
    // The samples of both planes live in one block held by planes[0], so that block is freed
    // before the pointer array.
    av_freep(&planes[0]);
    av_freep(&planes);
    return true;
}
