// A live peak level of the microphone or the system sound, independent of
// any recording, so that a dead microphone shows before the user starts.
// Records the device a capture would choose (AudioDevices::choose) on a
// thread of its own, looks for another device once a second when the one it
// reads is gone or no longer the chosen one, and keeps the peak of what
// arrived since the last takePeak().
//
// Threads: start()/stop()/takePeak() from one thread (the GUI); the reading
// thread is internal.
#pragma once

#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

#include "engine/audio/DeviceUtil.h"

class AudioLevelMonitor
{
public:
    explicit AudioLevelMonitor(EDataFlow direction);
    ~AudioLevelMonitor();
    AudioLevelMonitor(const AudioLevelMonitor &) = delete;
    AudioLevelMonitor &operator=(const AudioLevelMonitor &) = delete;

    void start();
    void stop();
    bool isStarted() const { return worker.joinable(); }
    // Highest absolute sample (0..1, full scale 1) since the last call; 0
    // when nothing arrived (no device, or the device is silent).
    float takePeak();
    // The device read now (Pulse name); empty when none.
    QString deviceId() const;

private:
    void run();

    const EDataFlow direction;
    std::thread worker;
    std::atomic<bool> stopFlag { false };
    std::atomic<float> peak { 0.0f };
    mutable std::mutex idLock;
    QString currentId;
};
