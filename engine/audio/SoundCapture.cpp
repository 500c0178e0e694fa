/*
 * Opens the sound sources of one recording. The calls go in this order: allocateFifos, open,
 * start, stop, release. open stops any earlier threads and lists the devices (unless
 * setup.external). It reads the requested sources and creates a capture thread for each source
 * both asked for and listed, dropping any thread that fails to open. start runs the threads that
 * remain. stop discards them but leaves the FIFOs full for the encoder, and release then frees the
 * FIFOs.
 */
#include "engine/audio/SoundCapture.h"

#include <QVector>

#include "engine/audio/DeviceUtil.h"
#include "engine/audio/MicrophoneCaptureThread.h"
#include "engine/audio/SystemSoundCaptureThread.h"
#include "logger/Logger.h"

namespace {

// The endpoints of one direction, each logged; true when there is at least one.
bool logDevices(EDataFlow direction)
{
    // Lists the devices of one direction and logs each one.
    const bool input = direction == eCapture;
    const QVector<DeviceInfo> devices = DeviceUtil::GetDeviceInfoList(direction);
    if (devices.isEmpty())
        LOG_INFO() << (input ? "inputDeviceList isEmpty" : "outputDeviceList isEmpty");
    for (const DeviceInfo &d : devices) {
        LOG_DEBUG() << (input ? "input deviceID:" : "out deviceID:") << DeviceUtil::FieldToString(d.id);
        LOG_DEBUG() << (input ? "input deviceName:" : "out deviceName:") << DeviceUtil::FieldToString(d.name);
    }
    return !devices.isEmpty();
}

}  // namespace

SoundCapture::SoundCapture() = default;

SoundCapture::~SoundCapture()
{
    stop();
}

bool SoundCapture::allocateFifos(int sampleRate)
{
    // Six seconds of samples: at 44100 Hz each FIFO holds 264600.
    const int capacity = 6 * sampleRate;
    // When the microphone FIFO fails, the system one is not allocated.
    if (!micFifo.allocate(capacity) || !spkFifo.allocate(capacity)) {
        LOG_ERROR() << "av_audio_fifo_alloc error";
        return false;
    }
    // A fresh FIFO is empty, so its space equals its capacity.
    LOG_DEBUG() << "micophoneAudioFifo size: " << micFifo.space();
    LOG_DEBUG() << "systemSoundAudioFifo size: " << spkFifo.space();
    return true;
}

SoundSources SoundCapture::open(const Setup &setup)
{
    // Discards threads from an earlier open before new ones take the same FIFOs.
    stop();
    // The devices are listed first: a source without any is not asked for.
    const bool micListed = setup.external || logDevices(eCapture);
    const bool spkListed = setup.external || logDevices(eRender);
    requestedValue = requestedSoundSources();
    LOG_DEBUG() << "source:" << soundSourcesName(requestedValue);
    // A source is wanted only when the settings ask for it and a device of its direction exists.
    const bool micWanted = hasMicrophone(requestedValue) && micListed;
    const bool spkWanted = hasSystemSound(requestedValue) && spkListed;

    if (setup.external) {
        // External: no threads are made; the caller fills the FIFOs for the wanted sources.
        recordedValue = soundSourcesOf(micWanted, spkWanted);
        return recordedValue;
    }
    // A source whose device does not open is left out; the recording goes
    // on with what remains.
    if (micWanted) {
        // A thread that fails to build or reports not ready is dropped; only a kept thread gets
        // the clock.
        if (!micThread.create(&micFifo, setup.running, setup.sampleRate) || !micThread->isReady()) {
            LOG_ERROR() << "micophoneCaptureThread error, microphone left out";
            micThread.reset();
        } else {
            micThread->setClock(setup.clock);
        }
    }
    if (spkWanted) {
        if (!spkThread.create(&spkFifo, setup.running, setup.stopping, setup.sampleRate) || !spkThread->isReady()) {
            LOG_ERROR() << "systemSoundCaptureThread error, system sound left out";
            spkThread.reset();
        } else {
            spkThread->setClock(setup.clock);
        }
    }
    // Reflects the threads that exist, which can be fewer than requestedValue.
    recordedValue = soundSourcesOf(bool(micThread), bool(spkThread));
    return recordedValue;
}

void SoundCapture::start()
{
    // Starts only the threads that survived open.
    if (micThread)
        micThread->start();
    if (spkThread)
        spkThread->start();
}

void SoundCapture::stop()
{
    // Discards the microphone thread first, then the system one; the FIFOs are not touched.
    if (micThread) {
        micThread.reset();
        LOG_DEBUG() << "micophoneCaptureThread exit";
    }
    if (spkThread) {
        spkThread.reset();
        LOG_DEBUG() << "systemSoundCaptureThread exit";
    }
}

void SoundCapture::release()
{
    // Freed FIFOs report size 0 and refuse writes until allocated again.
    micFifo.release();
    spkFifo.release();
    requestedValue = recordedValue = SoundSources::Neither;
}
