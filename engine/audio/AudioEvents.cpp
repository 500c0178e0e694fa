/*
 * Gives the one shared AudioEvents object, created on first use and never deleted.
 */
#include "engine/audio/AudioEvents.h"

AudioEvents *AudioEvents::instance()
{
    static AudioEvents *events = new AudioEvents();
    return events;
}
