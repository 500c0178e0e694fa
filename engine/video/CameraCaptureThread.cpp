#include "engine/video/CameraCaptureThread.h"

#include "engine/video/CameraInput.h"
#include "engine/video/PacketQueue.h"
#include "logger/Logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

CameraCaptureThread::CameraCaptureThread(const CameraCaptureSession &session) : session(session) {}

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
    while (!shouldStop()) {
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
            // The decode stage fell behind by the queue's whole capacity:
            // dropping the newest frame keeps memory bounded and the picture live.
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
