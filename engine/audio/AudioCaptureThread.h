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

    // Called before converting a block of about outSamples output samples.
    // Device clocks differ from the system clock (by 0.07 % for a null sink
    // measured here, 40 ms a minute), while the video is paced by the system
    // clock; this stretches or squeezes the conversion so the samples
    // written keep pace with the running time, as measured since the start.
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
    void appendToBlock(const char *data, int bytes);
    void onDeviceLost();
    void writeSilence();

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
    // Drift control: output samples handed to the FIFO while running, the
    // lead over the running clock at the start, and the recent leads.
    qint64 fifoWritten = 0;
    int driftBlocks = 0;
    double driftBaseline = 0;
    std::deque<double> recentLeads;
};
