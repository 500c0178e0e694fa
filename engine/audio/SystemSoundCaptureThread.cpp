#include "engine/audio/SystemSoundCaptureThread.h"

#include <QtConcurrent/QtConcurrent>

extern "C" {
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include "app/ProjectSettings.h"
#include "engine/audio/AudioRecorder.h"
#include "engine/audio/DeviceUtil.h"
#include "logger/Logger.h"
#include "platform/pulse/PulseEndpoints.h"

SystemSoundCaptureThread::SystemSoundCaptureThread(AudioSampleFifo *fifo, const std::atomic<bool> *running,
                                                   const std::atomic<bool> *recorderStop, int outSampleRate,
                                                   QObject *parent)
    : AudioCaptureThread(fifo, running, outSampleRate, "SystemSoundCaptureThread", parent),
      recorderStop(recorderStop)
{
    ready = setUp();
}

SystemSoundCaptureThread::~SystemSoundCaptureThread()
{
    futureExit();
    swr_free(&resampler);
    if (outPlanes) {
        av_freep(&outPlanes[0]);
        av_freep(&outPlanes);
    }
}

bool SystemSoundCaptureThread::setUp()
{
    DeviceInfo def;
    QString id, name;
    if (DeviceUtil::GetDefaultDeviceInfo(&def, eRender)) {
        id = DeviceUtil::FieldToString(def.id);
        name = DeviceUtil::FieldToString(def.name);
        LOG_DEBUG() << "defaultDeviceID:" << id;
        LOG_DEBUG() << "defaultDeviceName:" << name;
    } else {
        LOG_DEBUG() << "GetDefaultDeviceInfo error";
    }
    const QString setId = ProjectSettings::instance()->getOutputDeviceID();
    const QString setName = ProjectSettings::instance()->getOutputDeviceName();
    LOG_DEBUG() << "Settings.getOutputDeviceID:" << setId;
    LOG_DEBUG() << "Settings.getOutputDeviceName:" << setName;
    // Both settings or neither: a half-written pair names no endpoint reliably.
    if (!setId.isEmpty() && !setName.isEmpty()) {
        id = setId;
        name = setName;
    }
    LOG_INFO() << "open deviceID:" << id;
    LOG_INFO() << "open deviceName:" << name;
    if (id.isEmpty()) {
        LOG_ERROR() << "Get Device Audio Endpoint error";
        return false;
    }
    PulseEndpoint sink;
    QString error;
    if (!PulseEndpoints::sinkByName(id, &sink, &error) || sink.monitorSource.isEmpty()) {
        LOG_ERROR() << "Get Device Audio Endpoint error," << error;
        return false;
    }
    if (!openStream(sink.monitorSource))
        return false;
    openedId = id;
    openedName = name;

    resampler = makeResampler(sourceChannels(), AV_SAMPLE_FMT_FLT, sourceRate(), 2, AV_SAMPLE_FMT_FLTP,
                              outSampleRate);
    if (!resampler)
        return false;
    const qint64 delay = swr_get_delay(resampler, sourceRate());
    // Room for the delay, and for drift compensation's extra samples.
    outCapacity = int(((delay + kBlockFrames) * outSampleRate + sourceRate() - 1) / sourceRate()) + 512;
    LOG_DEBUG() << "dst_nb_samples:" << outCapacity;
    if (av_samples_alloc_array_and_samples(&outPlanes, nullptr, 2, outCapacity, AV_SAMPLE_FMT_FLTP, 0) < 0) {
        LOG_ERROR() << "av_frame_get_buffer audio error";
        outPlanes = nullptr;
        return false;
    }
    playback = QtConcurrent::run(playPcmFunction, id, recorderStop, &playbackStop, playbackTaskName());
    return true;
}

bool SystemSoundCaptureThread::processBlock(const float *interleaved, int frames)
{
    const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(interleaved)};
    compensateDrift(resampler, int(qint64(frames) * outSampleRate / sourceRate()));
    int n = swr_convert(resampler, outPlanes, outCapacity, in, frames);
    if (n < 0) {
        LOG_WARNING() << "swr_convert err";
        return true;
    }
    writeToFifo(outPlanes, n);
    return true;
}

void SystemSoundCaptureThread::futureExit()
{
    playbackStop = true;
    playback.waitForFinished();
    LOG_DEBUG() << "future isFinished:" << playback.isFinished();
}

AudioSystemSoundCaptureThread::AudioSystemSoundCaptureThread(AudioRecorder *recorder)
    : SystemSoundCaptureThread(recorder->systemSoundFifo(), recorder->runningFlag(), recorder->stopFlag(),
                               recorder->sampleRate())
{
}
