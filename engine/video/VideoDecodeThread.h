// The decode stage: takes BMP packets from the packet queue, decodes them,
// burns in the watermark when one is set, converts to YUV 4:2:0 of the output
// size (limited range, in the matrix the file is tagged with, VideoColour.h)
// and appends whole frames to the video FIFO. Each frame keeps the
// packet's pts (the running time of its grab, microseconds).
//
// Threads: constructed and deleted by the orchestrator (GUI thread), which
// calls requestStop() and then waits. run() is the only consumer of the packet
// queue, the only producer of the video FIFO and the only user of the decoder
// and the watermark graph while it runs. After a stop request it still
// decodes what the queue holds (bounded by the queue's byte limit), so every
// frame grabbed before the stop reaches the file.
#pragma once

#include <QThread>
#include <atomic>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVCodecContext;
struct AVFilterContext;
struct AVFrame;
struct SwsContext;
class PacketQueue;
class VideoFrameFifo;

// What the decode stage needs from the orchestrator, passed by value to its
// constructor so the thread does not depend on the orchestrator's class.
// Every pointer must stay valid until the thread has ended (the orchestrator
// joins the thread before it frees any of them).
struct VideoDecodeSession
{
    PacketQueue *queue = nullptr;    // packets from the pacing thread or the camera reader
    VideoFrameFifo *fifo = nullptr;  // initialised for the output size; frames to the encode stage
    // Opened decoder: BMP for the screen's packets, the camera's own for a camera.
    AVCodecContext *decoder = nullptr;
    // The watermark graph's input and output, both or neither.
    AVFilterContext *watermarkSource = nullptr;
    AVFilterContext *watermarkSink = nullptr;
    // 0 none, 1 text, 2 image (the graph's output is YUVA 4:2:0, else BGRA).
    int watermarkType = 0;
    // Size of the frames entering the stage (the grabbed rectangle).
    int captureWidth = 0;
    int captureHeight = 0;
    // The orchestrator's running flag: clear at the start during the countdown.
    const std::atomic<bool> *running = nullptr;
};

class VideoDecodeThread : public QThread
{
public:
    explicit VideoDecodeThread(VideoDecodeSession session);
    ~VideoDecodeThread() override;

    void requestStop() { stopFlag.store(true, std::memory_order_release); }
    // Longest wait for room in a full video FIFO before its oldest frame is dropped.
    static constexpr int kFifoWaitMs = 1000;
    // Converted frames whose buffers are paged in before the recording
    // starts (two more are added: the one being converted and the one being
    // encoded). The encoder copies a picture as it takes it, so the FIFO
    // seldom holds more than one; more buffers are made when it backs up.
    static constexpr int kWarmFrames = 2;

protected:
    void run() override;

private:
    void decodeOne(struct AVPacket *packet);
    void filterAndAppend();
    bool ensureScaler(int width, int height, int format, int matrix, int range);
    void appendFrame(AVFrame *picture);

    const VideoDecodeSession session;
    std::atomic<bool> stopFlag{false};
    SwsContext *scaler = nullptr;
    int scalerWidth = 0;
    int scalerHeight = 0;
    int scalerFormat = -1;
    int scalerMatrix = -1;
    int scalerRange = -1;
    AVColorSpace outMatrix = AVCOL_SPC_SMPTE170M;
    AVFrame *decoded = nullptr;
    AVFrame *filtered = nullptr;
    int64_t framePts = 0;
    bool stalled = false;
};
