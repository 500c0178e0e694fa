// The encoder thread: the only writer of the output file between header and
// trailer. It encodes each stream as its data arrives: every frame in the
// video FIFO at once (VideoEncoder.h), and every whole 1024 samples of the audio
// FIFOs (mixed when both sources run, and each source into its own track
// when the recording keeps them apart) into AAC; silence, when no source
// runs, follows the video's position. The muxer's interleaving queue puts
// the packets in time order (bounded in time and bytes, OutputFile.h), so
// raw frames never wait for the next block of sound. Video frames arrive
// stamped with the running time of their grab and are written at that time
// (on a 90 kHz clock), so a lost frame leaves a gap (the picture before stays
// on screen longer) rather than shifting the picture against the sound;
// audio is stamped by its position in the FIFOs (samples / 44100), which the
// capture threads keep on the same running time.
//
// Threads: constructed and deleted by the orchestrator (GUI thread), which
// calls requestStop() after the decode thread has ended. run() then encodes
// the frames still in the video FIFO, brings the audio track to the video's
// length (from the FIFOs, padded with silence) and drains both encoders, so
// the file ends with the last frame grabbed. While it runs it is the only
// reader of the video and audio FIFOs and the only user of the encoders, the
// mix graph and the output file; progress and outputFailed are called from
// it.
#pragma once

#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/audio/SoundSources.h"
#include "engine/video/VideoEncoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
class AudioSampleFifo;
class MixGraph;
class OutputFile;
class PacketQueue;
class SourceTracks;
class VideoFrameFifo;

// What the encode stage needs from the orchestrator, passed by value to its
// constructor so the thread does not depend on the orchestrator's class.
// Every pointer must stay valid until the thread has ended (the orchestrator
// joins the thread before it frees any of them).
struct VideoEncodeSession
{
    VideoFrameFifo *fifo = nullptr;     // frames from the decode stage
    const PacketQueue *queue = nullptr; // the decode stage's input, for the count of frames dropped there
    VideoEncoder *videoEncoder = nullptr; // opened
    AVStream *videoStream = nullptr;
    AVCodecContext *audioEncoder = nullptr; // opened AAC encoder of the (mixed) sound track
    AVStream *audioStream = nullptr;
    OutputFile *output = nullptr;       // opened file (header written)
    int frameRate = 0;
    // The orchestrator's running flag: clear at the start during the countdown.
    const std::atomic<bool> *running = nullptr;
    // The sound sources that run: both are mixed, one is encoded as it comes,
    // none gives silence at the video's pace.
    SoundSources sources = SoundSources::Neither;
    AudioSampleFifo *microphone = nullptr;  // filled by the microphone's capture thread
    AudioSampleFifo *systemSound = nullptr; // filled by the system sound's capture thread
    MixGraph *mix = nullptr;                // set up when both sources run
    SourceTracks *tracks = nullptr;         // each source in a track of its own, when on
    // Each new whole second of video written (seconds).
    std::function<void(int64_t)> progress;
    // The first failed write (errno): the stage has stopped writing.
    std::function<void(int)> outputFailed;
};

class VideoEncodeThread : public QThread
{
public:
    explicit VideoEncodeThread(VideoEncodeSession session);
    ~VideoEncodeThread() override;

    // Time base of the video encoder and stream: 1/90000 s.
    static constexpr int kVideoClock = VideoEncoder::kClock;

    // Also ends the wait for the next frame.
    void requestStop();
    // Makes every video step this much slower (0: off), process-wide; lets a
    // test or a benchmark overload the pipeline on purpose.
    static void setExtraFrameDelayMs(int ms) { extraFrameDelayMs.store(ms, std::memory_order_relaxed); }

protected:
    void run() override;

private:
    enum class Step { Done, Starved, Failed };
    // AAC frames encoded at most between two video frames: sound that came
    // in a block is worked off in a few turns without holding up the video.
    static constexpr int kAudioFramesPerTurn = 8;
    // Frames through the video encoder before the recording starts.
    static constexpr int kWarmUpFrames = 5;
    // Longest idle wait for a frame before the sound is looked at again.
    static constexpr int kIdleWaitMs = 10;

    bool allocateFrames();
    void warmVideoEncoder();
    bool videoDue() const;
    // finishing: the sources have ended; never wait, pad missing samples with silence.
    Step videoStep();
    Step audioStep(bool finishing);
    bool fillFromFifo(AudioSampleFifo *fifo, AVFrame *frame, bool finishing);
    Step mix(AVFrame **result);
    void encodeVideo(AVFrame *frame);
    void encodeAudio(AVFrame *frame);
    void writeVideoPackets();
    void writeAudioPackets();
    void reportProgress(int64_t pts, AVStream *stream);
    // Latches the first failed write and tells the orchestrator; returns written.
    bool checkWritten(bool written);

    const VideoEncodeSession session;
    std::atomic<bool> stopFlag{false};

    AVPacket *packet = nullptr;
    AVFrame *micFrame = nullptr;
    AVFrame *spkFrame = nullptr;
    AVFrame *mixedFrame = nullptr;
    AVFrame *silentFrame = nullptr;
    static std::atomic<int> extraFrameDelayMs;
    int64_t videoFrameIndex = 0; // frames encoded
    int64_t lastVideoPts = -1;   // pts (1 / kVideoClock) of the last frame encoded
    int64_t nextVideoPts = 0;    // where the next frame is due: the last one + one interval
    int64_t heldSlots = 0;       // frame intervals without a frame: the picture before is held
    int64_t lateFrames = 0;      // frames not newer than their predecessor, left out
    int64_t audioPosition = 0;  // next audio sample, in 1/sample rate
    int64_t lastSecond = 0;
    bool writeFailed = false;
    bool warmedUp = false;      // the encoder has seen frames that are not in the file
    int64_t videoBusyUs = 0;
    int deepestFifo = 0;
};
