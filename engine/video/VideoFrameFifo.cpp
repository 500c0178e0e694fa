/*
 * Hands whole YUV 4:2:0 frames from one producer thread to one consumer through a deque under one
 * mutex. Each frame's pixels live in one pool buffer sized by init() with 32-byte aligned rows.
 * push() signals frameQueued, which waitForFrame() sleeps on; pop() and drain() signal roomMade,
 * which waitForRoom() sleeps on. release() and wakeConsumer() end those waits.
 */
#include "engine/video/VideoFrameFifo.h"

#include "engine/video/LargeBuffers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
}

namespace {
// Rows aligned for the SIMD paths of swscale and x264.
constexpr int kRowAlign = 32;

// Rounds v up to a multiple of a: alignUp(1366, 32) is 43 * 32 = 1376.
int alignUp(int v, int a)
{
    return (v + a - 1) / a * a;
}
}  // namespace

VideoFrameFifo::~VideoFrameFifo()
{
    release();
}

bool VideoFrameFifo::init(int width, int height, int capacityFrames)
{
    // Runs before this lock is taken, since release() locks the same mutex itself.
    release();
    if (width <= 0 || height <= 0 || (width & 1) || (height & 1) || capacityFrames <= 0)
        return false;
    std::lock_guard<std::mutex> locker(mutex);
    frameWidth = width;
    frameHeight = height;
    cap = capacityFrames;
    dropped = 0;
    woken = false;
    linesize[0] = alignUp(width, kRowAlign);
    linesize[1] = linesize[2] = alignUp(width / 2, kRowAlign);
    planeOffset[0] = 0;
    // Planes follow one another in one buffer: at 1920x1080, U starts at 1920 * 1080 = 2073600 and
    // V at 2073600 + 960 * 540 = 2592000, with 3110432 bytes in all.
    planeOffset[1] = linesize[0] * height;
    planeOffset[2] = planeOffset[1] + linesize[1] * (height / 2);
    bufferBytes = planeOffset[2] + linesize[2] * (height / 2) + kRowAlign;
    pool = av_buffer_pool_init(bufferBytes, largebuffers::alloc);
    if (!pool) {
        cap = 0;
        return false;
    }
    // Prove that one frame fits; the buffer goes back to the pool for reuse.
    AVBufferRef *probe = av_buffer_pool_get(pool);
    if (!probe) {
        av_buffer_pool_uninit(&pool);
        cap = 0;
        return false;
    }
    av_buffer_unref(&probe);
    return true;
}

void VideoFrameFifo::release()
{
    std::lock_guard<std::mutex> locker(mutex);
    for (AVFrame *f : frames)
        av_frame_free(&f);
    frames.clear();
    if (pool)
        av_buffer_pool_uninit(&pool);
    cap = 0;
    // A producer in waitForRoom() wakes, sees no pool and returns false.
    roomMade.notify_all();
}

int VideoFrameFifo::frameBytes() const
{
    return av_image_get_buffer_size(AV_PIX_FMT_YUV420P, frameWidth, frameHeight, 1);
}

int VideoFrameFifo::size() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return int(frames.size());
}

int VideoFrameFifo::capacity() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return cap;
}

bool VideoFrameFifo::hasRoom() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return pool && int(frames.size()) < cap;
}

bool VideoFrameFifo::waitForRoom(int timeoutMs)
{
    std::unique_lock<std::mutex> locker(mutex);
    // Waking because the pool is gone still yields false, through the trailing pool check.
    return roomMade.wait_for(locker, std::chrono::milliseconds(timeoutMs), [this] {
        return !pool || int(frames.size()) < cap;
    }) && pool;
}

AVFrame *VideoFrameFifo::allocFrame()
{
    std::lock_guard<std::mutex> locker(mutex);
    if (!pool)
        return nullptr;
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->buf[0] = av_buffer_pool_get(pool);
    if (!frame->buf[0]) {
        av_frame_free(&frame);
        return nullptr;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = frameWidth;
    frame->height = frameHeight;
    uint8_t *base = frame->buf[0]->data;
    for (int i = 0; i < 3; ++i) {
        // The planes point into buf[0], so freeing the frame unrefs that buffer and returns it to
        // the pool.
        frame->data[i] = base + planeOffset[i];
        frame->linesize[i] = linesize[i];
    }
    return frame;
}

void VideoFrameFifo::warmPool(int count)
{
    std::vector<AVFrame *> frames;
    for (int i = 0; i < count; ++i) {
        AVFrame *frame = allocFrame();
        if (!frame)
            break;
        // All frames are held at once so that each gets a different pool buffer whose pages are
        // touched.
        std::memset(frame->buf[0]->data, 0, frame->buf[0]->size);
        frames.push_back(frame);
    }
    for (AVFrame *frame : frames)
        av_frame_free(&frame);
}

int VideoFrameFifo::framesWithin(int64_t byteLimit, int width, int height)
{
    // Same size as in init(): 3110432 bytes at 1920x1080, so 96 MiB holds 32 frames.
    const int64_t frame = int64_t(alignUp(width, kRowAlign)) * height
                          + int64_t(alignUp(width / 2, kRowAlign)) * height + kRowAlign;
    return int(std::max<int64_t>(2, std::min<int64_t>(byteLimit / std::max<int64_t>(frame, 1), 1 << 20)));
}

int64_t VideoFrameFifo::droppedFrames() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return dropped;
}

bool VideoFrameFifo::push(AVFrame **frame)
{
    std::lock_guard<std::mutex> locker(mutex);
    if (!pool || cap <= 0)
        return false;
    // Frees the oldest frames until one slot is free.
    while (int(frames.size()) >= cap) {
        AVFrame *oldest = frames.front();
        frames.pop_front();
        av_frame_free(&oldest);
        ++dropped;
    }
    frames.push_back(*frame);
    *frame = nullptr;
    frameQueued.notify_all();
    return true;
}

bool VideoFrameFifo::waitForFrame(int timeoutMs)
{
    std::unique_lock<std::mutex> locker(mutex);
    return frameQueued.wait_for(locker, std::chrono::milliseconds(timeoutMs), [this] {
        // woken stays set until the next init(), so every later wait returns at once.
        return !frames.empty() || woken;
    }) && !frames.empty();
}

void VideoFrameFifo::wakeConsumer()
{
    {
        std::lock_guard<std::mutex> locker(mutex);
        woken = true;
    }
    frameQueued.notify_all();
}

AVFrame *VideoFrameFifo::pop()
{
    std::lock_guard<std::mutex> locker(mutex);
    if (frames.empty())
        return nullptr;
    AVFrame *f = frames.front();
    frames.pop_front();
    roomMade.notify_all();
    return f;
}

void VideoFrameFifo::drain()
{
    std::lock_guard<std::mutex> locker(mutex);
    for (AVFrame *f : frames)
        av_frame_free(&f);
    frames.clear();
    roomMade.notify_all();
}
