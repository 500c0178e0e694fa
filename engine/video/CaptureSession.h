// What the frame pacing thread needs from the orchestrator, passed by value to
// its constructor so the thread does not depend on the orchestrator's class.
// Every pointer must stay valid until the thread has ended (the orchestrator
// joins the thread before it frees any of them).
#pragma once

#include <atomic>

class BaseCapture;
class PacketQueue;
class SessionClock;

struct VideoCaptureSession
{
    BaseCapture *capture = nullptr; // initialised grabber, used only by the pacing thread
    PacketQueue *queue = nullptr; // packets to the decode stage, bounded in bytes
    int frameRate = 0; // frames per second of the recording
    // The orchestrator's running flag: set by resume(), cleared by pause() and
    // stop(). Time while it is clear is left out of the recording.
    const std::atomic<bool> *running = nullptr;
    // The orchestrator's stop flag (optional): the thread also leaves when it is set.
    const std::atomic<bool> *stopping = nullptr;
    // The recording's running time (optional): frames are timed and stamped on
    // it. Without one the thread keeps its own, paused while running is clear.
    const SessionClock *clock = nullptr;
};
