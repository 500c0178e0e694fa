/*
 * Checks each switched-on source by choosing its device as a recording would, then opening and
 * closing a record stream on it. It collects the device name, whether a stored device was missing
 * and whether the source opens. Sources switched off keep every field false.
 */
#include "engine/audio/AudioPreflight.h"

#include "engine/audio/AudioDeviceChoice.h"
#include "engine/audio/AudioRecordStream.h"
#include "logger/Logger.h"

namespace {

bool opens(EDataFlow direction, bool *storedMissing, QString *name)
{
    // The name and the missing flag are filled before any check, so they are there even when
    // opening fails.
    const AudioDeviceChoice c = AudioDevices::choose(direction);
    *storedMissing = c.storedMissing;
    *name = c.name;
    if (c.id.isEmpty()) {
        LOG_WARNING() << "no device to record," << c.error;
        return false;
    }
    const std::unique_ptr<AudioRecordStream> stream = createAudioRecordStream();
    QString error;
    if (!stream->open(c.recordSource, "vantorec-check", &error)) {
        LOG_WARNING() << "device cannot be opened:" << c.id << error;
        return false;
    }
    stream->close();
    return true;
}

} // namespace

AudioPreflightResult runAudioPreflight(bool mic, bool spk)
{
    AudioPreflightResult r;
    r.micWanted = mic;
    r.spkWanted = spk;
    if (mic)
        r.micOpens = opens(eCapture, &r.micStoredMissing, &r.micName);
    if (spk)
        r.spkOpens = opens(eRender, &r.spkStoredMissing, &r.spkName);
    LOG_INFO() << "sound sources checked, microphone:" << (mic ? (r.micOpens ? "opens" : "fails") : "off")
               << "system sound:" << (spk ? (r.spkOpens ? "opens" : "fails") : "off");
    return r;
}
