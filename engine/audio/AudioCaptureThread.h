// Common capture loop of the microphone and system sound threads.
//
// Threads: the constructor of a subclass (the orchestrator's thread) opens the
// record stream (AudioRecordStream); run() polls it on the capture thread; requestStop() may
// be called from any thread. The running flag is read here and written by the
// orchestrator; the FIFO has this thread as its only writer.
//
// Source frames are gathered into blocks of 22050 frames (about half a
// second) so the expensive conversion runs per block, not per packet. The
// stream is open (and read) before the recording starts; while the running
// flag is clear, everything the server delivers is thrown away, and after a
// (re)start frames captured before the running time got there are dropped by
// their capture time, so the first sample kept is the first one captured
// from the start on, even when the server hands it over late.
//
// Every block is dated: the capture time of its first frame (from the
// stream's count of frames, AudioRecordStream) on the recording's running
// time (SessionClock). The samples written to the FIFO are kept at the FIFO
// position that time belongs to, position 0 being running time 0: at the
// first block after a (re)start, silence fills the time the source gave
// nothing; smaller differences (the device's clock running fast or slow
// against the system's) are evened out through the resampler. A difference
// beyond kAlignLimitMs later on is a fault (lost capture) and logged as an
// audio jump; it is still put right at once.
//
// Losing the device (unplugged, module unloaded, sound server gone) is logged
// and announced (AudioEvents); from then on the thread writes silence at the
// running time's pace, so the track keeps its length and the consumer never
// starves, and tries every half second to open the device again (the stored
// one, else the default). When it is back, capture goes on where the running
// time is: the gap stays silence at its place. A capture on the default
// device follows a change of default within about half a second.
//
// The stream keeps the format of the first device opened; the server
// converts for a later one, so the converters never change mid-recording.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <atomic>
#include <deque>
#include <memory>

#include "engine/audio/AudioDeviceChoice.h"
#include "engine/audio/AudioSampleFifo.h"
#include "engine/video/SessionClock.h"

class AudioRecordStream;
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

    // The endpoint this thread opened at set-up (Pulse name and description).
    QString deviceId() const { return openedId; }
    QString deviceName() const { return openedName; }
    // True while the device is lost.
    bool deviceLost() const { return lost; }

    // A microphone that gives only zeros this long is reported once.
    static constexpr int kSilentWarnSeconds = 10;
    static constexpr int kReopenIntervalMs = 500;
    static constexpr int kDefaultCheckMs = 500;

protected:
    // fifo and running are not owned and must outlive the thread.
    // outSampleRate: rate written into the FIFO (stereo planar float).
    AudioCaptureThread(AudioSampleFifo *fifo, const std::atomic<bool> *running,
                       int outSampleRate, const char *threadName, QObject *parent);

    virtual EDataFlow direction() const = 0;
    // AudioEvents::Source of this capture.
    int eventSource() const { return direction() == eCapture ? 1 : 2; }
    // Chooses the device (AudioDevices::choose) and opens a float32 record
    // stream on it in the device's own rate and channel count. Logs and
    // returns false on failure.
    bool openChosen();
    // Called on the capture thread after another device was opened.
    virtual void deviceChanged() { }
    // Report a microphone that gives only digital silence.
    bool watchSilence = false;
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
    // The device recorded now (capture thread only).
    QString currentId;

private:
    void captureRunning();
    void discardPaused();
    // Appends a packet read while running, less the frames captured before
    // the (re)start while those are still being trimmed.
    void takePacket(const QByteArray &data, int64_t captureTime);
    // Logs a sudden move of the stream's dating as an audio jump.
    void reportDatingJump();
    // Throws away everything readable now; false when the device was lost.
    bool drainReadable();
    void appendToBlock(const char *data, int bytes, int64_t captureTime);
    void flushBlock();
    // Keeps what was captured up to the moment of the call (a pause or the
    // stop), waiting at most kTailWaitMs for it to arrive, then converts
    // the partial block.
    void keepTail();
    static constexpr int kTailWaitMs = 300;
    static constexpr int kDrainLimitMs = 100;
    void onDeviceLost();
    // Opens c's source in the stream's format (the source's own the first
    // time); the old stream is replaced only on success.
    bool openDevice(const AudioDeviceChoice &c, bool quiet);
    void tryReopen();
    void followDefault();
    void watchForSilence(const char *data, int bytes);
    void writeSilence();
    void writeZeros(qint64 samples);
    const SessionClock *clock() const { return sharedClock ? sharedClock : &ownClock; }

    const char *threadName;
    std::unique_ptr<AudioRecordStream> stream;
    std::atomic<bool> stopFlag{false};
    std::atomic<bool> lost{false};
    QByteArray block;
    int blockFill = 0;
    QByteArray packet;
    int streamRate = 0;
    int streamChannels = 0;
    bool followsDefault = false;
    QString defaultAtLoss;
    QElapsedTimer reopenTimer;
    QElapsedTimer defaultTimer;
    qint64 zeroFrames = 0;
    bool silenceWarned = false;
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
    // Running time at the last pause: where the next resume continues.
    int64_t resumeSession = 0;
    // Frames captured before this monotonic time are dropped while trimStart.
    int64_t keepFrom = 0;
    bool trimStart = false;
    // The last packets read while paused (at least kHeldBackMs of them),
    // kept until the next start decides by their capture time.
    struct HeldPacket {
        int64_t captureTime;
        QByteArray data;
    };
    std::deque<HeldPacket> heldBack;
    qint64 heldFrames = 0;
    static constexpr int kHeldBackMs = 200;
    // Output samples still to drop from the front of what is converted next.
    qint64 skipPending = 0;
    qint64 filledSamples = 0;
    qint64 skippedSamples = 0;
};
