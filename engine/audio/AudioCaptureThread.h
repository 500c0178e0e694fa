// Common capture loop of the microphone and system sound threads.
//
// Threads: the constructor of a subclass (the orchestrator's thread) opens the
// Pulse record stream; run() polls it on the capture thread; requestStop() may
// be called from any thread. The running flag is read here and written by the
// orchestrator; the FIFO has this thread as its only writer.
//
// Source frames are gathered into blocks of 22050 frames (about half a
// second) so the expensive conversion runs per block, not per packet. While
// the running flag is clear, everything the server delivers is thrown away,
// so the first sample kept is one captured after the flag went up.
//
// Every block is dated: the capture time of its first frame (the stream's
// timing info) on the recording's running time (SessionClock). The samples
// written to the FIFO are kept at the FIFO position that time belongs to,
// position 0 being running time 0: at the first block after a (re)start and
// whenever the two are further apart than kAlignLimitMs, silence fills a gap
// or samples already covered are dropped; smaller differences (the device's
// clock running fast or slow against the system's) are evened out through
// the resampler.
//
// Losing the device (unplugged, module unloaded, sound server gone) ends the
// capture with a log line; from then on the thread writes silence at the
// real-time rate while running, so the track keeps the length of the
// recording and the consumer never starves.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <atomic>
#include <deque>
#include <memory>

#include "engine/audio/AudioSampleFifo.h"
#include "engine/video/SessionClock.h"

class PulseRecordStream;
struct SwrContext;

class AudioCaptureThread : public QThread
{
public:
    static constexpr int kBlockFrames = 22050;

    ~AudioCaptureThread() override;

    // True when the stream was opened and every converter was set up. A thread
    // that is not ready must not be started: the orchestrator leaves its source out.
    bool isReady() const { return ready; }
    void requestStop() { stopFlag = true; }
    // The recording's running time; set before start(). Without one the
    // thread keeps its own, paused while the running flag is clear.
    void setClock(const SessionClock *clock) { sharedClock = clock; }
    // Samples of silence written to fill gaps, and samples dropped because
    // they lay before the FIFO's position (both at outSampleRate).
    qint64 silenceFilled() const { return filledSamples; }
    qint64 samplesSkipped() const { return skippedSamples; }

    // A difference between the FIFO position and the clock beyond this is
    // put right at once; below it, gradually.
    static constexpr int kAlignLimitMs = 20;

    // The endpoint this thread opened (Pulse name and description).
    QString deviceId() const { return openedId; }
    QString deviceName() const { return openedName; }
    // True once the device was lost during capture.
    bool deviceLost() const { return lost; }

protected:
    // fifo and running are not owned and must outlive the thread.
    // outSampleRate: rate written into the FIFO (stereo planar float).
    AudioCaptureThread(AudioSampleFifo *fifo, const std::atomic<bool> *running,
                       int outSampleRate, const char *threadName, QObject *parent);

    // Opens a record stream on the Pulse source in its own rate and channel
    // count as float32. Logs and returns false on failure.
    bool openStream(const QString &sourceName);
    int sourceRate() const;
    int sourceChannels() const;

    // Converts one gathered block (interleaved float32 at the source's format,
    // frames <= kBlockFrames) and hands the result to writeToFifo(). Returns
    // false on a fault that must end the capture.
    virtual bool processBlock(const float *interleaved, int frames) = 0;
    // Writes stereo planar float at outSampleRate or drops the whole block
    // with the two warnings when the FIFO lacks room.
    void writeToFifo(uint8_t *const *planes, int samples);

    void run() override;

    // Called before converting a block of about outSamples output samples
    // through swr (the last resampler before the FIFO). Compares the FIFO
    // position of the block's first frame with the running time it was
    // captured at: a large difference is put right by writing silence now or
    // by dropping the start of the output; a small one (device clocks differ
    // from the system clock, by 0.07 % for a null sink measured here) by
    // stretching or squeezing the conversion.
    void compensateDrift(SwrContext *swr, int outSamples);

    // Default channel layouts for both counts; logs and returns null on failure.
    static SwrContext *makeResampler(int inChannels, AVSampleFormat inFormat, int inRate,
                                     int outChannels, AVSampleFormat outFormat, int outRate);

    AudioSampleFifo *fifo;
    const std::atomic<bool> *running;
    const int outSampleRate;
    bool ready = false;
    QString openedId;
    QString openedName;

private:
    void captureRunning();
    void discardPaused();
    // Throws away everything readable now; false when the device was lost.
    bool drainReadable();
    void appendToBlock(const char *data, int bytes, int64_t captureTime);
    void flushBlock();
    void onDeviceLost();
    void writeSilence();
    void writeZeros(qint64 samples);
    const SessionClock *clock() const { return sharedClock ? sharedClock : &ownClock; }

    const char *threadName;
    std::unique_ptr<PulseRecordStream> stream;
    std::atomic<bool> stopFlag{false};
    std::atomic<bool> lost{false};
    QByteArray block;
    int blockFill = 0;
    QByteArray packet;
    // After a loss: running time since the loss, and silence written since.
    QElapsedTimer silenceClock;
    qint64 silenceRunMs = 0;
    qint64 silenceWritten = 0;
    bool silenceClockRunning = false;
    bool wasRunning = false;
    QElapsedTimer runClock;
    qint64 runMs = 0;
    qint64 capturedFrames = 0;
    const SessionClock *sharedClock = nullptr;
    SessionClock ownClock;
    // Capture time (monotonic, us) of the first frame in the block being gathered.
    int64_t blockStart = 0;
    // The FIFO position (samples at outSampleRate) of the next sample written.
    qint64 fifoWritten = 0;
    // The next block is placed exactly (after a start, resume or drop).
    bool alignNext = true;
    // Output samples still to drop from the front of what is converted next.
    qint64 skipPending = 0;
    qint64 filledSamples = 0;
    qint64 skippedSamples = 0;
};
