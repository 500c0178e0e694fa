// The frame pacing thread of screen recordings (VideoCaptureThread): keeps the
// number of frames produced equal to running time x frame rate, paused time
// left out. Each frame is grabbed through the BaseCapture, wrapped as a
// complete in-memory BMP file in a packet and appended to the packet queue.
// When the queue holds 2 x frame rate packets it stops grabbing (polling every
// 30 ms) and afterwards catches up back to back.
//
// Threads: the orchestrator (GUI thread) constructs the object, start()s it,
// calls requestStop() and then wait()s without a time-out before deleting it.
// run() is the thread itself; it alone uses the grabber and is the queue's only
// producer. producedFrames() may be read from any thread.
#pragma once

#include <QThread>
#include <atomic>
#include <cstdint>

#include "engine/video/CaptureSession.h"

struct AVBufferPool;

class VideoCaptureThread : public QThread
{
public:
    explicit VideoCaptureThread(const VideoCaptureSession &session);
    ~VideoCaptureThread() override;

    void requestStop() { stopRequested.store(true, std::memory_order_release); }
    // Frames appended to the queue since run() began.
    int64_t producedFrames() const { return frameCountShared.load(std::memory_order_relaxed); }

    // Size of the BMP file and info headers in front of the pixels.
    static constexpr int kBmpHeaderSize = 54;
    // Writes the two BMP headers for a 32-bit picture of imageSize pixel bytes.
    // A negative height marks top-down rows.
    static void writeBmpHeader(uint8_t *dst, int width, int height, int imageSize);

protected:
    void run() override;

private:
    bool shouldStop() const;
    bool produceFrame();

    VideoCaptureSession session;
    std::atomic<bool> stopRequested { false };
    std::atomic<int64_t> frameCountShared { 0 };
    // Packet memory when the grabber cannot lend its own buffers.
    AVBufferPool *fallbackPool = nullptr;
    int fallbackPoolSize = 0;
};
