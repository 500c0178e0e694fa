// The decode stage: takes BMP packets from the packet queue, decodes them,
// burns in the watermark when one is set, converts to YUV 4:2:0 of the output
// size (limited range, in the matrix the file is tagged with, VideoColour.h)
// and appends whole frames to the video FIFO. Each frame keeps the
// packet's pts (the running time of its grab, microseconds).
//
// Threads: constructed and deleted by the orchestrator (GUI thread), which
// calls requestStop() and then waits. run() is the only consumer of the packet
// queue and the only producer of the video FIFO. After a stop request it
// still decodes what the queue holds (bounded by the queue's byte limit), so
// every frame grabbed before the stop reaches the file.
#pragma once

#include <QThread>
#include <atomic>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;
struct SwsContext;
class Recorder;

class VideoDecodeThread : public QThread
{
public:
    explicit VideoDecodeThread(Recorder *recorder);
    ~VideoDecodeThread() override;

    void requestStop() { stopFlag.store(true, std::memory_order_release); }
    // Longest wait for room in a full video FIFO before its oldest frame is dropped.
    static constexpr int kFifoWaitMs = 1000;
    // Converted frames whose buffers are paged in before the recording starts.
    static constexpr int kWarmFrames = 8;

protected:
    void run() override;

private:
    void decodeOne(struct AVPacket *packet);
    void filterAndAppend();
    bool ensureScaler(int width, int height, int format, int matrix, int range);
    void appendFrame(AVFrame *picture);

    Recorder *recorder;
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
