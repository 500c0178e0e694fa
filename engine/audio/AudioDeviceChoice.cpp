/*
 * Picks the Pulse endpoint a capture records from. choose lists the direction's endpoints and
 * keeps only usable ones: capture drops monitors, and render drops sinks without a monitor source.
 * It then takes the stored id if listed, else the default, else the first usable endpoint. byId
 * builds a choice for one named endpoint under the same usability rules. On any failure the
 * returned choice has an empty id.
 */
#include "engine/audio/AudioDeviceChoice.h"

#include "app/ProjectSettings.h"
#include "logger/Logger.h"

namespace AudioDevices {

QString storedId(EDataFlow direction)
{
    ProjectSettings *settings = ProjectSettings::instance();
    // Render reads the output device setting, capture the input one.
    return direction == eRender ? settings->getOutputDeviceID() : settings->getInputDeviceID();
}

QString defaultId(EDataFlow direction, DeviceUtil::Connection *connection)
{
    QString sink, source, error;
    // A failed query gives an empty string rather than an error.
    if (!DeviceUtil::GetDefaultEndpointIds(&sink, &source, &error, connection))
        return QString();
    return direction == eRender ? sink : source;
}

AudioDeviceChoice choose(EDataFlow direction, bool quiet, DeviceUtil::Connection *connection)
{
    AudioDeviceChoice choice;
    const char *what = direction == eRender ? "output" : "input";
    QVector<DeviceUtil::Endpoint> endpoints;
    QString error;
    const bool listed = DeviceUtil::GetEndpointList(direction, &endpoints, &error, connection);
    if (!listed) {
        choice.error = error;
        if (!quiet)
            LOG_ERROR() << what << "device list error," << error;
        return choice;
    }
    // A sink's monitor is system sound, not a microphone.
    QVector<DeviceUtil::Endpoint> usable;
    for (const DeviceUtil::Endpoint &e : endpoints) {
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
    const QString def = defaultId(direction, connection);
    choice.storedId = storedId(direction);
    const DeviceUtil::Endpoint *pick = nullptr;
    const DeviceUtil::Endpoint *defPick = nullptr;
    // The first match wins for both pointers, so a duplicated id keeps the earlier entry. An empty
    // stored id never sets pick.
    for (const DeviceUtil::Endpoint &e : usable) {
        if (!choice.storedId.isEmpty() && e.id == choice.storedId && !pick)
            pick = &e;
        if (e.id == def && !defPick)
            defPick = &e;
    }
    if (!pick && !choice.storedId.isEmpty()) {
        choice.storedMissing = true;
        if (!quiet)
            LOG_WARNING() << "stored" << what << "device not found:" << choice.storedId
                          << "using the default one";
    }
    // Example: stored "X" is not listed and the default "Y" is, so Y is taken; if Y is also
    // absent, the first usable endpoint is taken.
    if (!pick) {
        pick = defPick ? defPick : &usable.first();
    }
    choice.id = pick->id;
    choice.name = pick->name;
    // For system sound the recorded source is the sink's monitor, while id and name stay the
    // sink's.
    choice.recordSource = direction == eRender ? pick->monitorSource : pick->id;
    // This is also true when the stored device happens to be the current default, so such a
    // capture follows later default changes too.
    choice.followsDefault = pick == defPick;
    if (!quiet)
        LOG_DEBUG() << what << "device chosen:" << choice.id << choice.name
                    << "follows default:" << choice.followsDefault;
    return choice;
}

AudioDeviceChoice byId(EDataFlow direction, const QString &id)
{
    AudioDeviceChoice choice;
    DeviceUtil::Endpoint e;
    QString error;
    const bool found = DeviceUtil::GetEndpointById(direction, id, &e, &error);
    // A monitor as default source is no microphone to follow.
    if (!found || (direction == eRender && e.monitorSource.isEmpty())
        || (direction == eCapture && e.isMonitor)) {
        choice.error = error;
        return choice;
    }
    choice.id = e.id;
    choice.name = e.name;
    choice.recordSource = direction == eRender ? e.monitorSource : e.id;
    choice.followsDefault = true;
    return choice;
}

} // namespace AudioDevices
