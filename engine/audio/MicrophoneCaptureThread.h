// Microphone capture for a recording: the chosen Pulse source (inputDevideID),
// else the default one, else the first listed, converted to 32 kHz mono,
// noise-suppressed in 10 ms chunks, converted to stereo planar float at the
// recording's rate and appended to the microphone FIFO.
//
// Use: construct (opens the stream); when isReady() is false delete it and
// leave the microphone out; else start(). To end: requestStop(), wait(), delete.
#pragma once

#include "engine/audio/AudioCaptureThread.h"

class NoiseSuppressor;
struct SwrContext;

class MicophoneCaptureThread : public AudioCaptureThread
{
public:
    // fifo, running: the orchestrator's microphone FIFO and running flag (not owned).
    // outSampleRate: 44100 for video recordings, the chosen rate for sound-only ones.
    MicophoneCaptureThread(AudioSampleFifo *fifo, const std::atomic<bool> *running,
                           int outSampleRate = AudioSampleFifo::kSampleRate,
                           QObject *parent = nullptr);
    ~MicophoneCaptureThread() override;

protected:
    bool processBlock(const float *interleaved, int frames) override;
    EDataFlow direction() const override { return eCapture; }

private:
    bool setUp();

    std::unique_ptr<NoiseSuppressor> suppressor;
    SwrContext *toSuppressor = nullptr;
    SwrContext *toOutput = nullptr;
    int webRtcSamples = 0;
    std::unique_ptr<int16_t[]> webRtcBuffer;  // webRtcSamples + one chunk
};

// The spelling the rest of the code base may use.
using MicrophoneCaptureThread = MicophoneCaptureThread;
