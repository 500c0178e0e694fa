#include "engine/video/FramePacingThread.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/video/BaseCapture.h"
#include "engine/video/PacketQueue.h"
#include "logger/Logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/time.h>
}

namespace {

void putLe16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void putLe32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

} // namespace

VideoCaptureThread::VideoCaptureThread(const VideoCaptureSession &session)
    : session(session)
{
}

VideoCaptureThread::~VideoCaptureThread()
{
    // Buffers still referenced by queued packets stay valid: the pool is freed
    // when its last buffer comes back.
    av_buffer_pool_uninit(&fallbackPool);
}

void VideoCaptureThread::writeBmpHeader(uint8_t *dst, int width, int height, int imageSize)
{
    std::memset(dst, 0, kBmpHeaderSize);
    dst[0] = 0x42;
    dst[1] = 0x4D;
    putLe32(dst + 2, static_cast<uint32_t>(imageSize + kBmpHeaderSize));
    putLe32(dst + 10, kBmpHeaderSize);
    putLe32(dst + 14, 40);
    putLe32(dst + 18, static_cast<uint32_t>(width));
    putLe32(dst + 22, static_cast<uint32_t>(height));
    putLe16(dst + 26, 1);
    putLe16(dst + 28, 32);
    putLe32(dst + 34, static_cast<uint32_t>(imageSize));
}

bool VideoCaptureThread::shouldStop() const
{
    if (stopRequested.load(std::memory_order_acquire))
        return true;
    return session.stopping && session.stopping->load(std::memory_order_acquire);
}

void VideoCaptureThread::run()
{
    LOG_DEBUG() << "VideoCaptureThread run";
    const int frameRate = session.frameRate;
    const int threshold = 2 * frameRate;
    LOG_DEBUG() << "threshold:" << threshold;
    if (!session.capture || !session.queue || !session.running || frameRate <= 0) {
        LOG_ERROR() << "VideoCaptureThread missing session state,frameRate=" << frameRate;
        return;
    }

    // One frame interval in single precision, truncated: 100000 us at 10 fps, 33333 at 30.
    const unsigned sleepUs = static_cast<unsigned>(1000.0f / frameRate * 1000.0f);

    bool started = false;
    bool paused = false;
    int64_t frameCount = 0;
    int64_t expected = 0;
    int64_t pauseStart = 0;
    int64_t pausedTotal = 0;
    int64_t startTime = av_gettime();
    bool failureLogged = false;

    while (!shouldStop()) {
        if (!session.running->load(std::memory_order_acquire)) {
            if (started && !paused) {
                paused = true;
                pauseStart = av_gettime();
            }
            QThread::msleep(10);
            continue;
        }
        if (!started) {
            started = true;
            startTime = av_gettime();
        }

        while (!shouldStop()) {
            if (paused) {
                pausedTotal += av_gettime() - pauseStart;
                paused = false;
            }
            const int64_t elapsed = av_gettime() - pausedTotal - startTime;
            expected = static_cast<int64_t>(
                roundf(static_cast<float>(elapsed) / 1000000.0f * static_cast<float>(frameRate)));
            if (frameCount < expected)
                break;
            av_usleep(sleepUs);
        }

        if (session.queue->size() >= threshold) {
            QThread::msleep(30);
            continue;
        }

        if (!produceFrame()) {
            // Only a grabber without a frame or a failed allocation gets here;
            // retrying at once would spin.
            if (!failureLogged) {
                LOG_ERROR() << "VideoCaptureThread no frame produced";
                failureLogged = true;
            }
            QThread::msleep(10);
            continue;
        }

        ++frameCount;
        frameCountShared.store(frameCount, std::memory_order_relaxed);
        const int64_t diff = std::llabs(expected - frameCount);
        if (diff >= 3)
            LOG_WARNING() << "diff frame:" << diff;
    }
}

bool VideoCaptureThread::produceFrame()
{
    BaseCapture *grabber = session.capture;
    grabber->capture();
    const int imageSize = grabber->getImageSize();
    const int width = grabber->getWidth();
    const int height = grabber->getHeight();
    uint8_t *pixels = grabber->getData();
    if (imageSize <= 0 || !pixels)
        return false;

    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return false;

    // Preferred: the packet references the grabber's own buffer and the headers
    // go into the room in front of the pixels, so a frame is never copied here.
    if (AVBufferRef *ref = grabber->refFrameBuffer(kBmpHeaderSize)) {
        packet->buf = ref;
        packet->data = pixels - kBmpHeaderSize;
        packet->size = imageSize + kBmpHeaderSize;
    } else {
        // Frames of one session have one size; the pool keeps their memory mapped.
        const int wanted = imageSize + kBmpHeaderSize + AV_INPUT_BUFFER_PADDING_SIZE;
        if (!fallbackPool || fallbackPoolSize != wanted) {
            av_buffer_pool_uninit(&fallbackPool);
            fallbackPool = av_buffer_pool_init(wanted, nullptr);
            fallbackPoolSize = wanted;
        }
        AVBufferRef *buf = fallbackPool ? av_buffer_pool_get(fallbackPool) : nullptr;
        if (!buf)
            return false;
        std::memset(buf->data + imageSize + kBmpHeaderSize, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        std::memcpy(buf->data + kBmpHeaderSize, pixels, imageSize);
        packet->buf = buf;
        packet->data = buf->data;
        packet->size = imageSize + kBmpHeaderSize;
    }
    // BMP marks top-down rows with a negative height; the decoder reads them
    // in place, which is cheaper than flipping every frame here.
    writeBmpHeader(packet->data, width, grabber->isTopDown() ? -height : height, imageSize);
    return session.queue->push(std::move(packet));
}
