// The sound sources of one recording, the same for Recorder (video) and
// AudioRecorder (sound only): reads which sources the settings ask for,
// lists the devices, opens a capture thread for each source asked for that
// has a device (a source whose device does not open is left out, and the
// recording goes on with the rest), holds the two sample FIFOs those threads
// fill, and at the end stops the threads before anything that reads the
// FIFOs, so the encoder takes everything they captured.
//
// Threads: every method on the orchestrator's thread (GUI). Each capture
// thread is the only writer of its FIFO; the orchestrator's encode stage
// reads them (the FIFOs lock themselves).
#pragma once

#include <atomic>

#include "engine/audio/AudioSampleFifo.h"
#include "engine/audio/SoundSources.h"
#include "engine/video/OwnedThread.h"

class MicophoneCaptureThread;
class SessionClock;
class SystemSoundCaptureThread;

class SoundCapture
{
public:
    struct Setup
    {
        // Rate of the FIFOs and of what the threads deliver.
        int sampleRate = AudioSampleFifo::kSampleRate;
        // The orchestrator's running flag: the threads keep nothing while it is clear.
        const std::atomic<bool> *running = nullptr;
        // The orchestrator's stop flag: the system sound's silent playback ends on it.
        const std::atomic<bool> *stopping = nullptr;
        // The recording's running time, on which both sources date their sound.
        const SessionClock *clock = nullptr;
        // No capture thread and no device list: the caller fills the FIFOs
        // itself (headless drivers, tests), so every source asked for runs.
        bool external = false;
    };

    SoundCapture();
    ~SoundCapture();
    SoundCapture(const SoundCapture &) = delete;
    SoundCapture &operator=(const SoundCapture &) = delete;

    // Six seconds of stereo planar float at sampleRate in each FIFO; false
    // (logged) when the memory is not there.
    bool allocateFifos(int sampleRate);
    // Opens the sources the settings ask for (after stopping any left from
    // before) and returns those that run. The threads are not started yet;
    // every pointer in setup must stay valid until stop().
    SoundSources open(const Setup &setup);
    // Starts the threads open() made.
    void start();
    // Stops, joins and deletes the capture threads; the FIFOs keep what they
    // hold for the encoder's last reads.
    void stop();
    // After stop(): frees the FIFOs and forgets the sources.
    void release();

    SoundSources requested() const { return requestedValue; }
    SoundSources recorded() const { return recordedValue; }
    AudioSampleFifo *microphoneFifo() { return &micFifo; }
    AudioSampleFifo *systemSoundFifo() { return &spkFifo; }

private:
    SoundSources requestedValue = SoundSources::Neither;
    SoundSources recordedValue = SoundSources::Neither;
    AudioSampleFifo micFifo;
    AudioSampleFifo spkFifo;
    OwnedThread<MicophoneCaptureThread> micThread;
    OwnedThread<SystemSoundCaptureThread> spkThread;
};
