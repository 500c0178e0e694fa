#include "engine/audio/AudioDeviceChoice.h"

#include "app/ProjectSettings.h"
#include "logger/Logger.h"
#include "platform/pulse/PulseEndpoints.h"

namespace AudioDevices {

QString storedId(EDataFlow direction)
{
    ProjectSettings *settings = ProjectSettings::instance();
    return direction == eRender ? settings->getOutputDeviceID() : settings->getInputDeviceID();
}

QString defaultId(EDataFlow direction, PulseSession *session)
{
    QString sink, source, error;
    if (!PulseEndpoints::defaultNames(&sink, &source, &error, session))
        return QString();
    return direction == eRender ? sink : source;
}

AudioDeviceChoice choose(EDataFlow direction, bool quiet, PulseSession *session)
{
    AudioDeviceChoice choice;
    const char *what = direction == eRender ? "output" : "input";
    QVector<PulseEndpoint> endpoints;
    QString error;
    const bool listed = direction == eRender ? PulseEndpoints::listSinks(&endpoints, &error, session)
                                             : PulseEndpoints::listSources(&endpoints, &error, session);
    if (!listed) {
        choice.error = error;
        if (!quiet)
            LOG_ERROR() << what << "device list error," << error;
        return choice;
    }
    // A sink's monitor is system sound, not a microphone.
    QVector<PulseEndpoint> usable;
    for (const PulseEndpoint &e : endpoints) {
        if (direction == eCapture && e.isMonitor)
            continue;
        if (direction == eRender && e.monitorSource.isEmpty())
            continue;
        usable.append(e);
    }
    if (usable.isEmpty()) {
        choice.error = QStringLiteral("no %1 device").arg(QLatin1String(what));
        if (!quiet)
            LOG_WARNING() << what << "deviceList isEmpty";
        return choice;
    }
    const QString def = defaultId(direction, session);
    choice.storedId = storedId(direction);
    const PulseEndpoint *pick = nullptr;
    const PulseEndpoint *defPick = nullptr;
    for (const PulseEndpoint &e : usable) {
        if (!choice.storedId.isEmpty() && e.name == choice.storedId && !pick)
            pick = &e;
        if (e.name == def && !defPick)
            defPick = &e;
    }
    if (!pick && !choice.storedId.isEmpty()) {
        choice.storedMissing = true;
        if (!quiet)
            LOG_WARNING() << "stored" << what << "device not found:" << choice.storedId
                          << "using the default one";
    }
    if (!pick) {
        pick = defPick ? defPick : &usable.first();
    }
    choice.id = pick->name;
    choice.name = pick->description;
    choice.recordSource = direction == eRender ? pick->monitorSource : pick->name;
    choice.followsDefault = pick == defPick;
    if (!quiet)
        LOG_DEBUG() << what << "device chosen:" << choice.id << choice.name
                    << "follows default:" << choice.followsDefault;
    return choice;
}

AudioDeviceChoice byId(EDataFlow direction, const QString &id)
{
    AudioDeviceChoice choice;
    PulseEndpoint e;
    QString error;
    const bool found = direction == eRender ? PulseEndpoints::sinkByName(id, &e, &error)
                                            : PulseEndpoints::sourceByName(id, &e, &error);
    // A monitor as default source is no microphone to follow.
    if (!found || (direction == eRender && e.monitorSource.isEmpty())
        || (direction == eCapture && e.isMonitor)) {
        choice.error = error;
        return choice;
    }
    choice.id = e.name;
    choice.name = e.description;
    choice.recordSource = direction == eRender ? e.monitorSource : e.name;
    choice.followsDefault = true;
    return choice;
}

} // namespace AudioDevices
