// Which sound sources a recording takes: both (mixed into one track), the
// microphone only, the system sound only (the monitor of the playback
// device) or none (a video then carries silence). The same value says what
// the settings ask for and, once the devices have been opened, what really
// runs: a source whose device is missing or does not open is left out.
//
// The settings keep the choice as two switches (microphoneStatus and
// speakerStatus, stored as they always were); soundSourcesOf() is the one
// place that turns two such switches into this value, and
// requestedSoundSources() the one place that reads them from the settings.
//
// Threads: any (no state; requestedSoundSources() reads the settings, which
// lock themselves).
#pragma once

// "Neither", not "None": X11 headers define None as a macro.
enum class SoundSources { Both, MicrophoneOnly, SystemSoundOnly, Neither };

// The value for a microphone and a system sound that are each on or off.
constexpr SoundSources soundSourcesOf(bool microphone, bool systemSound)
{
    return microphone ? (systemSound ? SoundSources::Both : SoundSources::MicrophoneOnly)
                      : (systemSound ? SoundSources::SystemSoundOnly : SoundSources::Neither);
}

constexpr bool hasMicrophone(SoundSources sources)
{
    return sources == SoundSources::Both || sources == SoundSources::MicrophoneOnly;
}

constexpr bool hasSystemSound(SoundSources sources)
{
    return sources == SoundSources::Both || sources == SoundSources::SystemSoundOnly;
}

// The sources the settings ask for (microphoneStatus, speakerStatus).
SoundSources requestedSoundSources();

// A short name for the log: "both", "microphone", "system sound", "none".
const char *soundSourcesName(SoundSources sources);
