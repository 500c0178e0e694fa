#include "engine/video/CameraCaptureThread.h"

#include <cstdlib>

#include "engine/video/CameraInput.h"
#include "engine/video/PacketQueue.h"
#include "engine/video/SessionClock.h"
#include "logger/Logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

namespace {
// A device time that strays this far from the running time of its read is
// not trusted: the two are tied together again.
constexpr int64_t kRetieUs = 1000000;
}  // namespace

CameraCaptureThread::CameraCaptureThread(const CameraCaptureSession &session) : session(session)
{
    setObjectName(QStringLiteral("vr-camera"));
}

bool CameraCaptureThread::shouldStop() const
{
    return stopRequested.load(std::memory_order_acquire) ||
           (session.stopping && session.stopping->load(std::memory_order_acquire));
}

bool CameraCaptureThread::isRunning() const
{
    return session.running && session.running->load(std::memory_order_acquire);
}

void CameraCaptureThread::run()
{
    LOG_DEBUG() << "CameraCaptureThread run";
    if (!session.camera || !session.queue) {
        LOG_ERROR() << "CameraCaptureThread without camera or queue";
        return;
    }
    PacketPtr scratch(av_packet_alloc());
    bool stalled = false;
    SessionClock ownClock;
    const SessionClock *clock = session.clock ? session.clock : &ownClock;
    const AVRational deviceBase = session.camera->packetTimeBase();
    const AVRational us{1, 1000000};
    while (!shouldStop()) {
        // Device time + offset = running time; tied anew at every (re)start.
        bool tied = false;
        int64_t offset = 0;
        if (!session.clock && isRunning())
            ownClock.resume();
        while (isRunning() && !shouldStop()) {
            PacketPtr packet(av_packet_alloc());
            if (!packet) {
                LOG_ERROR() << "av_packet_alloc error";
                break;
            }
            const int ret = session.camera->readPacket(packet.get());
            if (ret < 0) {
                LOG_DEBUG() << "read frame finish, ret = " << ret;
                break;
            }
            const int64_t readTime = clock->now();
            int64_t stamp = readTime;
            if (packet->pts != AV_NOPTS_VALUE && deviceBase.num > 0) {
                const int64_t device = av_rescale_q(packet->pts, deviceBase, us);
                if (!tied || std::llabs(device + offset - readTime) > kRetieUs) {
                    offset = readTime - device;
                    tied = true;
                }
                // Taken no later than read: a read that came quickly shows
                // the tie was made late, and moves it.
                if (device + offset > readTime)
                    offset = readTime - device;
                stamp = device + offset;
                if (packet->dts != AV_NOPTS_VALUE)
                    packet->dts = av_rescale_q(packet->dts, deviceBase, us) + offset;
            } else {
                packet->dts = AV_NOPTS_VALUE;
            }
            packet->pts = stamp;
            packet->time_base = us;
            // A decode stage that fell behind by the queue's whole byte limit
            // loses the oldest packets there (counted by the queue).
            if (!session.queue->push(std::move(packet))) {
                if (!stalled)
                    LOG_DEBUG() << "packet queue full, camera frame dropped";
                stalled = true;
                dropped.fetch_add(1, std::memory_order_relaxed);
            } else {
                stalled = false;
                queued.fetch_add(1, std::memory_order_relaxed);
            }
        }
        if (shouldStop())
            break;
        if (!session.clock)
            ownClock.pause();
        // Paused, or the read failed: keep the device drained.
        if (scratch && session.camera->readPacket(scratch.get()) >= 0) {
            av_packet_unref(scratch.get());
            discarded.fetch_add(1, std::memory_order_relaxed);
        }
        QThread::msleep(10);
    }
    if (dropped.load() > 0)
        LOG_DEBUG() << "camera frames dropped for a full packet queue:" << dropped.load();
    LOG_DEBUG() << "CameraCaptureThread exit, packets:" << queued.load();
}
