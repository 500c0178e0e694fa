/*
 * Reads the microphone and speaker switches from the project settings, logs both, and folds them
 * into one SoundSources value. It also gives each value a short name for log lines.
 */
#include "engine/audio/SoundSources.h"

#include "app/ProjectSettings.h"
#include "logger/Logger.h"

SoundSources requestedSoundSources()
{
    ProjectSettings *settings = ProjectSettings::instance();
    const bool microphone = settings->getMicrophoneStatus();
    const bool speaker = settings->getSpeakerStatus();
    LOG_DEBUG() << "speakerStatus:" << speaker;
    LOG_DEBUG() << "microphoneStatus:" << microphone;
    return soundSourcesOf(microphone, speaker);
}

const char *soundSourcesName(SoundSources sources)
{
    switch (sources) {
    case SoundSources::Both:
        return "both";
    case SoundSources::MicrophoneOnly:
        return "microphone";
    case SoundSources::SystemSoundOnly:
        return "system sound";
    // Neither leaves the switch and shares the trailing "none" return. A value outside the four
    // also gets "none".
    case SoundSources::Neither:
        break;
    }
    return "none";
}
