// System sound capture for a recording: the monitor of the chosen sink
// (outputDevideID/outputDeviceName, else the default sink), converted to
// stereo planar float at the recording's rate and appended to the system
// sound FIFO. A companion thread plays silence into the same sink so its
// monitor keeps delivering while nothing else plays. It is a thread of its
// own: it runs for the whole recording, and a task that long on Qt's global
// pool (one thread on a one-CPU machine) would starve every other user of it.
//
// Use: construct (opens the stream and starts the playback task); when
// isReady() is false delete it and leave system sound out; else start().
// To end, after raising the orchestrator's stop flag: futureExit(),
// requestStop(), wait(), delete.
#pragma once

#include <mutex>

#include "engine/audio/AudioCaptureThread.h"

struct SwrContext;

class SystemSoundCaptureThread : public AudioCaptureThread
{
public:
    // fifo, running, recorderStop: the orchestrator's system sound FIFO,
    // running flag and stop flag (not owned; the playback task ends when
    // recorderStop is raised or futureExit() is called).
    SystemSoundCaptureThread(AudioSampleFifo *fifo, const std::atomic<bool> *running,
                             const std::atomic<bool> *recorderStop,
                             int outSampleRate = AudioSampleFifo::kSampleRate,
                             QObject *parent = nullptr);
    ~SystemSoundCaptureThread() override;

    // Ends the silent playback thread and waits for it.
    void futureExit();

protected:
    bool processBlock(const float *interleaved, int frames) override;
    EDataFlow direction() const override { return eRender; }
    void deviceChanged() override;
    // Name of the playback task in the log.
    virtual const char *playbackTaskName() const { return "playPcmFunction"; }

private:
    bool setUp();
    // Both with playbackLock held, except at set-up.
    void startPlayback();
    void stopPlayback();

    const std::atomic<bool> *recorderStop;
    std::atomic<bool> playbackStop{false};
    SwrContext *resampler = nullptr;
    uint8_t **outPlanes = nullptr;
    int outCapacity = 0;
    // The owner ends the playback (futureExit) while the capture thread may
    // restart it on another device (deviceChanged).
    std::mutex playbackLock;
    bool playbackEnded = false;
    std::unique_ptr<QThread> playback;
};

// Plays silence on the Qt audio output whose device name is deviceName (the
// Pulse sink name; else the first Pulse output) until one of the flags is
// raised. taskName prefixes the "start"/"exit" log lines.
void playPcmFunction(QString deviceName, const std::atomic<bool> *stop1,
                     const std::atomic<bool> *stop2, const char *taskName = "playPcmFunction");
