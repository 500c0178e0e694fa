// Whole raw YUV 4:2:0 frames of the output size, from the decode thread (one
// producer) to the encoder thread (one consumer). Every call takes the FIFO's
// own mutex; the frames themselves are reference-counted buffers from a pool,
// so a frame is handed over without copying its pixels and memory grows only
// with the frames actually waiting. All methods are thread-safe.
//
// Full FIFO: a producer first waits for room (waitForRoom()); push() into a
// FIFO that is still full drops the oldest frame (counted in droppedFrames())
// and queues the new one, so a consumer that stopped taking frames loses its
// oldest work, and the frames kept carry their own times (a gap, not a shift,
// in the file).
// The capacity comes from a byte limit (kDefaultByteLimit) at the frame size.
// A frame is never seen half written: the producer fills a frame it owns and
// queues it whole.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

class VideoFrameFifo
{
public:
    // Raw frames waiting for the encoder at most: 96 MiB of the 256 MiB a
    // recording keeps in flight (the packet queue holds the rest).
    static constexpr int64_t kDefaultByteLimit = int64_t(96) << 20;
    // Whole frames of width x height that fit in byteLimit (at least 2).
    static int framesWithin(int64_t byteLimit, int width, int height);

    VideoFrameFifo() = default;
    ~VideoFrameFifo();
    VideoFrameFifo(const VideoFrameFifo &) = delete;
    VideoFrameFifo &operator=(const VideoFrameFifo &) = delete;

    // (Re)creates the FIFO for capacityFrames frames of width x height (both even).
    // Allocates one frame up front so that a FIFO without room for even one frame
    // fails here rather than during recording.
    bool init(int width, int height, int capacityFrames);
    // Empties the FIFO and drops the pool (buffers still held elsewhere stay valid).
    void release();

    int width() const { return frameWidth; }
    int height() const { return frameHeight; }
    // Bytes of one frame with tightly packed planes (the size rule of YUV 4:2:0).
    int frameBytes() const;

    int size() const;      // frames queued
    int capacity() const;  // frames that fit
    bool hasRoom() const;  // at least one more frame fits
    // Waits until a frame fits (a pop() or drain() makes room) or timeoutMs
    // have passed; true when one fits.
    bool waitForRoom(int timeoutMs);

    // A writable YUV420P frame of the FIFO's size from the pool; null on failure.
    AVFrame *allocFrame();
    // Takes `count` buffers from the pool and writes every page of them, so
    // the frames of the first moments of a recording do not each cost
    // thousands of page faults; the buffers go back to the pool.
    void warmPool(int count);
    // Queues the frame whole and takes it (the pointer is consumed), dropping
    // the oldest frame when full; false (frame left with the caller) only when
    // the FIFO is not set up.
    bool push(AVFrame **frame);
    // Frames dropped to make room since init().
    int64_t droppedFrames() const;
    // The oldest frame, now owned by the caller (av_frame_free), or null when empty.
    AVFrame *pop();
    // Waits until a frame is queued, wakeConsumer() is called or timeoutMs
    // have passed; true when a frame is there to pop().
    bool waitForFrame(int timeoutMs);
    // Ends the consumer's waits, this one and every later one (its stop).
    void wakeConsumer();
    // Frees every queued frame.
    void drain();

private:
    mutable std::mutex mutex;
    std::condition_variable roomMade;
    std::condition_variable frameQueued;
    bool woken = false;
    std::deque<AVFrame *> frames;
    AVBufferPool *pool = nullptr;
    int frameWidth = 0;
    int frameHeight = 0;
    int cap = 0;
    int64_t dropped = 0;
    int linesize[3] = {0, 0, 0};
    int planeOffset[3] = {0, 0, 0};
    int bufferBytes = 0;
};
