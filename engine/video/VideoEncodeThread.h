// The encoder thread: the only writer of the output file between header and
// trailer. It alternates video steps (one frame from the video FIFO into
// H.264) and audio steps (1024 samples from the audio FIFOs, mixed when both
// sources run, or silence, into AAC) by comparing the two streams' positions,
// so packets reach the muxer roughly in time order. Timestamps come from
// counts: frame index / frame rate and samples / 44100.
//
// Threads: constructed and deleted by the orchestrator (GUI thread), which
// calls requestStop() after the decode thread has ended. run() then encodes
// the frames still in the video FIFO, brings the audio track to the video's
// length (from the FIFOs, padded with silence) and drains both encoders, so
// the file ends with the last frame grabbed. progress() is emitted on the
// Recorder from this thread.
#pragma once

#include <QThread>
#include <atomic>
#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
class AudioSampleFifo;
class Recorder;

class VideoEncodeThread : public QThread
{
public:
    explicit VideoEncodeThread(Recorder *recorder);
    ~VideoEncodeThread() override;

    void requestStop() { stopFlag.store(true, std::memory_order_release); }

protected:
    void run() override;

private:
    enum class Step { Done, Starved, Failed };

    bool allocateFrames();
    bool videoDue() const;
    // finishing: the sources have ended; never wait, pad missing samples with silence.
    Step videoStep();
    Step audioStep(bool finishing);
    bool fillFromFifo(AudioSampleFifo *fifo, AVFrame *frame, bool finishing);
    Step mix(AVFrame **result);
    void encodeVideo(AVFrame *frame);
    void encodeAudio(AVFrame *frame);
    void writePackets(AVCodecContext *encoder, AVStream *stream, bool video);
    void reportProgress(int64_t pts, AVStream *stream);

    Recorder *recorder;
    std::atomic<bool> stopFlag{false};

    AVPacket *packet = nullptr;
    AVFrame *micFrame = nullptr;
    AVFrame *spkFrame = nullptr;
    AVFrame *mixedFrame = nullptr;
    AVFrame *silentFrame = nullptr;
    int64_t videoFrameIndex = 0;
    int64_t audioPosition = 0;  // next audio sample, in 1/sample rate
    int64_t lastSecond = 0;
    int writeErrors = 0;
    int64_t videoBusyUs = 0;
    int deepestFifo = 0;
};
