#include "engine/audio/AudioLevelMonitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cmath>
#include <memory>
#include <set>

#include "engine/audio/AudioDeviceChoice.h"
#include "engine/audio/AudioRecordStream.h"
#include "logger/Logger.h"

namespace {
// Monitors whose thread runs. A meter on a window that is never destroyed
// (the main window lives until the process ends) would keep its thread
// reading the settings and the sound server while the program's statics
// are torn down after main(); those threads are stopped with the
// application object instead.
std::mutex runningLock;
std::set<AudioLevelMonitor *> &runningMonitors()
{
    static auto *monitors = new std::set<AudioLevelMonitor *>; // outlives every static
    return *monitors;
}

void stopRunningMonitors()
{
    std::set<AudioLevelMonitor *> monitors;
    {
        std::lock_guard<std::mutex> locker(runningLock);
        monitors = runningMonitors();
    }
    for (AudioLevelMonitor *monitor : monitors)
        monitor->stop();
}
} // namespace

AudioLevelMonitor::AudioLevelMonitor(EDataFlow direction)
    : direction(direction)
{
}

AudioLevelMonitor::~AudioLevelMonitor()
{
    stop();
}

void AudioLevelMonitor::start()
{
    if (worker.joinable())
        return;
    stopFlag = false;
    worker = std::thread(&AudioLevelMonitor::run, this);
    std::lock_guard<std::mutex> locker(runningLock);
    static bool routineAdded = false;
    if (!routineAdded && QCoreApplication::instance()) {
        qAddPostRoutine(stopRunningMonitors);
        routineAdded = true;
    }
    runningMonitors().insert(this);
}

void AudioLevelMonitor::stop()
{
    {
        std::lock_guard<std::mutex> locker(runningLock);
        runningMonitors().erase(this);
    }
    stopFlag = true;
    if (worker.joinable())
        worker.join();
    std::lock_guard<std::mutex> locker(idLock);
    currentId.clear();
}

float AudioLevelMonitor::takePeak()
{
    return peak.exchange(0.0f);
}

QString AudioLevelMonitor::deviceId() const
{
    std::lock_guard<std::mutex> locker(idLock);
    return currentId;
}

void AudioLevelMonitor::run()
{
    std::unique_ptr<AudioRecordStream> stream;
    // One connection for the looks at the device list, held while it works:
    // connecting anew every second costs CPU and churns the server's clients.
    std::unique_ptr<DeviceUtil::Connection> queries;
    QString openId;
    QElapsedTimer lookAgain;
    QByteArray packet;
    bool firstLook = true;
    while (!stopFlag) {
        // Once a second: the device a recording would take now.
        if (firstLook || lookAgain.elapsed() >= 1000) {
            firstLook = false;
            lookAgain.start();
            if (queries && !queries->alive())
                queries.reset();
            if (!queries) {
                QString error;
                queries = DeviceUtil::Connect("vantorec-level-devices", &error);
            }
            const AudioDeviceChoice c = queries ? AudioDevices::choose(direction, true, queries.get())
                                                : AudioDeviceChoice();
            if (c.id != openId || !stream) {
                stream.reset();
                openId.clear();
                if (!c.id.isEmpty()) {
                    std::unique_ptr<AudioRecordStream> next = createAudioRecordStream();
                    QString error;
                    if (next->open(c.recordSource, "vantorec-level", &error)) {
                        stream = std::move(next);
                        openId = c.id;
                    }
                }
                std::lock_guard<std::mutex> locker(idLock);
                currentId = openId;
            }
        }
        if (!stream) {
            QThread::msleep(50);
            continue;
        }
        packet.clear();
        QString error;
        switch (stream->read(&packet, &error)) {
        case AudioRecordStream::Empty:
            QThread::msleep(10);
            break;
        case AudioRecordStream::Lost:
            stream.reset();
            openId.clear();
            {
                std::lock_guard<std::mutex> locker(idLock);
                currentId.clear();
            }
            break;
        case AudioRecordStream::Data: {
            const auto *f = reinterpret_cast<const float *>(packet.constData());
            const int n = packet.size() / int(sizeof(float));
            float high = 0.0f;
            for (int i = 0; i < n; ++i)
                high = std::max(high, std::fabs(f[i]));
            float seen = peak.load();
            while (high > seen && !peak.compare_exchange_weak(seen, high)) { }
            break;
        }
        }
    }
    if (stream)
        stream->close();
}
