// The frame pacing thread of screen recordings (VideoCaptureThread): grabs
// frame k at its due time start + k / frame rate on the recording's running
// time (absolute due times, so waits never add up), stamps it with the
// running time at the grab (packet pts in microseconds, time base 1/1000000),
// wraps it as a complete in-memory BMP file in a packet and appends it to the
// packet queue. A grab more than half a frame late fills the slot it was due
// in, stamped with that slot's due time, and the next grab follows at once;
// a grab later than a frame and a half takes the slot before the one its
// time falls in, and the slots before that are skipped (counted): one slot is
// caught up, never a run of them back to back. The queue is
// bounded in bytes; while it has no room for two more frames (the stages
// after it are behind), due slots get no grab (counted in heldBackFrames()),
// so the queue never has to drop a grabbed frame and no grab is wasted. The
// room for one frame kept back takes a last grab when the recording stops
// while grabs are being left out, so the file still ends at the stop.
//
// Threads: the orchestrator (GUI thread) constructs the object, start()s it,
// calls requestStop() and then wait()s without a time-out before deleting it.
// run() is the thread itself; it alone uses the grabber and is the queue's only
// producer. producedFrames() and skippedFrames() may be read from any thread.
#pragma once

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/video/CaptureSession.h"

struct AVBufferPool;

class VideoCaptureThread : public QThread
{
public:
    explicit VideoCaptureThread(const VideoCaptureSession &session);
    ~VideoCaptureThread() override;

    // Also wakes the thread from its wait for the next due time, so a stop
    // costs no part of a frame interval.
    void requestStop();
    // Frames appended to the queue since run() began.
    int64_t producedFrames() const { return frameCountShared.load(std::memory_order_relaxed); }
    // Frame slots passed over because a grab came too late.
    int64_t skippedFrames() const { return skippedShared.load(std::memory_order_relaxed); }
    // Frame slots left without a grab because the queue was full.
    int64_t heldBackFrames() const { return heldBackShared.load(std::memory_order_relaxed); }
    // Grabs more than half a frame late that still filled the slot they were due in.
    int64_t lateFilledFrames() const { return lateFilled.load(std::memory_order_relaxed); }

    // Size of the BMP file and info headers in front of the pixels.
    static constexpr int kBmpHeaderSize = 54;
    // Writes the two BMP headers for a 32-bit picture of imageSize pixel bytes.
    // A negative height marks top-down rows.
    static void writeBmpHeader(uint8_t *dst, int width, int height, int imageSize);

protected:
    void run() override;

private:
    bool shouldStop() const;
    bool produceFrame(int64_t grabTime);
    // Waits until monotonic time wakeUs (microseconds) or a stop request.
    void sleepUntil(int64_t wakeUs);

    VideoCaptureSession session;
    std::atomic<bool> stopRequested { false };
    std::mutex wakeLock;
    std::condition_variable wakeUp;
    bool finished = false; // run() has ended (under wakeLock)
    std::atomic<int64_t> frameCountShared { 0 };
    std::atomic<int64_t> skippedShared { 0 };
    std::atomic<int64_t> heldBackShared { 0 };
    std::atomic<int64_t> lateFilled { 0 };
    int64_t heldBack = 0;
    int skipEvents = 0;
    int heldBackEvents = 0;
    int64_t lastPacketBytes = 0;
    bool queueFull = false;
    // Packet memory when the grabber cannot lend its own buffers.
    int64_t refused = 0;
    AVBufferPool *fallbackPool = nullptr;
    int fallbackPoolSize = 0;
};
