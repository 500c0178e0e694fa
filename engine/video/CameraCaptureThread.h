// The camera reader of camera-mode recordings: reads the camera's packets at
// the camera's own pace and appends them to the packet queue, where the decode
// stage takes them as it takes the screen's BMP packets. Every packet read
// while recording becomes one frame of the file, at the time the camera took
// it: its device time stamp, moved onto the recording's running time (pts in
// microseconds), so a camera that delivers fewer frames than its nominal
// rate still plays at its real speed. While paused, packets are
// read and thrown away (one per 10 ms at most) so no stale frames wait in the
// device when recording resumes.
//
// Threads: the orchestrator (GUI thread) constructs the object, start()s it,
// calls requestStop() and then wait()s without a time-out before deleting it
// and closing the camera. run() is the thread itself, the only user of the
// camera input and the queue's only producer. The counters may be read from
// any thread.
#pragma once

#include <QThread>
#include <atomic>
#include <cstdint>

class CameraInput;
class PacketQueue;
class SessionClock;

// What the reader needs from the orchestrator; every pointer must stay valid
// until the thread has ended.
struct CameraCaptureSession {
    CameraInput *camera = nullptr;  // opened input, read only by this thread
    PacketQueue *queue = nullptr;   // packets to the decode stage
    // Set while recording, clear while paused (and at stop).
    const std::atomic<bool> *running = nullptr;
    // The orchestrator's stop flag (optional): the thread also leaves when it is set.
    const std::atomic<bool> *stopping = nullptr;
    // The recording's running time (optional); without one the thread keeps
    // its own, paused while running is clear.
    const SessionClock *clock = nullptr;
};

class CameraCaptureThread : public QThread
{
public:
    explicit CameraCaptureThread(const CameraCaptureSession &session);

    void requestStop() { stopRequested.store(true, std::memory_order_release); }

    // Packets appended to the queue since run() began.
    int64_t queuedPackets() const { return queued.load(std::memory_order_relaxed); }
    // Packets read while recording that a full queue could not take.
    int64_t droppedPackets() const { return dropped.load(std::memory_order_relaxed); }
    // Packets read and thrown away while paused.
    int64_t discardedPackets() const { return discarded.load(std::memory_order_relaxed); }

protected:
    void run() override;

private:
    bool shouldStop() const;
    bool isRunning() const;

    CameraCaptureSession session;
    std::atomic<bool> stopRequested{false};
    std::atomic<int64_t> queued{0};
    std::atomic<int64_t> dropped{0};
    std::atomic<int64_t> discarded{0};
};
