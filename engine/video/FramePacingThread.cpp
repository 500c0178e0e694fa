#include "engine/video/FramePacingThread.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/video/BaseCapture.h"
#include "engine/video/PacketQueue.h"
#include "engine/video/SessionClock.h"
#include "logger/Logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/mathematics.h>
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
    setObjectName(QStringLiteral("vr-grab"));
}

VideoCaptureThread::~VideoCaptureThread()
{
    {
        std::lock_guard<std::mutex> locker(wakeLock);
        if (!finished && isRunning())
            LOG_ERROR() << "VideoCaptureThread destroyed while running";
    }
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

void VideoCaptureThread::requestStop()
{
    {
        std::lock_guard<std::mutex> locker(wakeLock);
        stopRequested.store(true, std::memory_order_release);
    }
    wakeUp.notify_all();
}

void VideoCaptureThread::sleepUntil(int64_t wakeUs)
{
    // steady_clock is CLOCK_MONOTONIC, the clock of SessionClock::monotonicNow().
    const std::chrono::steady_clock::time_point wake { std::chrono::microseconds(wakeUs) };
    std::unique_lock<std::mutex> locker(wakeLock);
    wakeUp.wait_until(locker, wake, [this] { return stopRequested.load(std::memory_order_acquire); });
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
    if (!session.capture || !session.queue || !session.running || frameRate <= 0) {
        LOG_ERROR() << "VideoCaptureThread missing session state,frameRate=" << frameRate;
        return;
    }

    // Without the orchestrator's clock the running flag drives a clock of our own.
    SessionClock ownClock;
    const SessionClock *clock = session.clock ? session.clock : &ownClock;
    const bool driveClock = !session.clock;
    bool wasRunning = false;
    int64_t frameCount = 0;
    int64_t skipped = 0;
    int64_t next = 0; // slot of the next frame: due at next / frameRate seconds
    bool failureLogged = false;

    session.capture->prepare(
        [this] { return !shouldStop() && !session.running->load(std::memory_order_acquire); });
    while (!shouldStop()) {
        if (!session.running->load(std::memory_order_acquire)) {
            if (driveClock && wasRunning)
                ownClock.pause();
            wasRunning = false;
            sleepUntil(SessionClock::monotonicNow() + 10000);
            continue;
        }
        if (driveClock && !wasRunning)
            ownClock.resume();
        wasRunning = true;

        const int64_t due = av_rescale(next, 1000000, frameRate);
        const int64_t now = clock->now();
        if (now < due) {
            // Sleep to the due time itself, in steps short enough to see a
            // pause soon; a stop request wakes the sleep at once.
            sleepUntil(std::min(clock->toMonotonic(due), SessionClock::monotonicNow() + 20000));
            continue;
        }

        int64_t grabTime = clock->now();
        // The slot this moment falls in (rounded). A grab late by more than
        // half a frame still fills the one slot just passed: it is stamped
        // with that slot's due time (the picture is at most a frame and a
        // half younger than its stamp) and the next slot follows at once.
        // Later still, the slots before that one get no picture of their own:
        // catching up further would stack grabs back to back on a machine
        // that is already behind.
        const int64_t slot = av_rescale_rnd(grabTime, frameRate, 1000000, AV_ROUND_NEAR_INF);
        bool caughtUp = false;
        if (slot > next) {
            if (slot - next > 1) {
                skipped += slot - next - 1;
                skippedShared.store(skipped, std::memory_order_relaxed);
                // Each of the first few is logged with its place in the
                // recording, so a pattern (the start, a steady beat) shows.
                if (++skipEvents <= 20)
                    LOG_WARNING() << "frame grab late,frames skipped:" << slot - next - 1
                                  << "at ms:" << grabTime / 1000;
                next = slot - 1;
            }
            caughtUp = true;
        }
        if (lastPacketBytes > 0 && !session.queue->hasRoomFor(2 * lastPacketBytes)) {
            // The stages after us are behind and the queue is at its byte
            // limit: this slot gets no grab (the picture before stays on
            // screen) rather than a grab the queue would drop. Room for one
            // frame is kept for the last grab at stop.
            if (!queueFull && ++heldBackEvents <= 20)
                LOG_DEBUG() << "packet queue full, frame grabs left out,bytes=" << session.queue->bytes()
                            << "at ms:" << grabTime / 1000;
            queueFull = true;
            ++heldBack;
            heldBackShared.store(heldBack, std::memory_order_relaxed);
            ++next;
            continue;
        }
        queueFull = false;
        if (caughtUp)
            grabTime = av_rescale(next, 1000000, frameRate);
        if (!produceFrame(grabTime)) {
            // Only a grabber without a frame or a failed allocation gets here;
            // retrying at once would spin.
            if (!failureLogged) {
                LOG_ERROR() << "VideoCaptureThread no frame produced";
                failureLogged = true;
            }
            QThread::msleep(10);
            continue;
        }
        ++next;
        ++frameCount;
        frameCountShared.store(frameCount, std::memory_order_relaxed);
        if (caughtUp)
            lateFilled.store(lateFilled.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    if (queueFull && clock->isRunning()) {
        // Stopped while grabs were left out: one more, so the recording
        // still ends with the picture at the stop, in the room kept for it.
        if (produceFrame(clock->now())) {
            ++frameCount;
            frameCountShared.store(frameCount, std::memory_order_relaxed);
        }
    }
    LOG_DEBUG() << "VideoCaptureThread end,frames=" << frameCount << "skipped for late grabs:" << skipped
                << "late grabs that kept their slot:" << lateFilled.load(std::memory_order_relaxed)
                << "left out for a full queue:" << heldBack << "refused by the queue:" << refused;
    // The thread is done with this object: said under the lock the
    // destructor takes. (QThread::wait() returns through its own futex when
    // the thread has already ended, which the thread sanitizer cannot see.)
    std::lock_guard<std::mutex> locker(wakeLock);
    finished = true;
}

bool VideoCaptureThread::produceFrame(int64_t grabTime)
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
    // The running time of the grab travels with the picture to the encoder.
    packet->pts = packet->dts = grabTime;
    lastPacketBytes = packet->size;
    packet->time_base = AVRational { 1, 1000000 };
    // A queue that refuses the packet costs this frame only: the slot stays
    // empty and the next frame keeps its own time.
    if (!session.queue->push(std::move(packet)))
        ++refused;
    return true;
}
