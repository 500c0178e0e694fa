// DeviceUtil's endpoint queries (engine/audio/DeviceUtil.h) over
// PulseEndpoints. Connection wraps a PulseSession; like PulseEndpoints, every
// call without one opens a short connection of its own.
#include "engine/audio/DeviceUtil.h"

#include "logger/Logger.h"
#include "platform/pulse/PulseEndpoints.h"
#include "platform/pulse/PulseSession.h"

namespace {

// The Connection that Connect hands out. It owns one PulseSession that a caller can pass to
// several queries instead of each opening its own.
class PulseConnection : public DeviceUtil::Connection
{
public:
    bool alive() override
    {
        // The session is locked around alive() as around every other use of it.
        session.lock();
        const bool ok = session.alive();
        session.unlock();
        return ok;
    }

    PulseSession session;
};

// The session behind a connection; every Connection comes from Connect() below.
PulseSession *sessionOf(DeviceUtil::Connection *connection)
{
    // A null connection yields null, and the PulseEndpoints call then opens a short connection of
    // its own.
    return connection ? &static_cast<PulseConnection *>(connection)->session : nullptr;
}

// id carries the server's endpoint name and name the readable description.
DeviceUtil::Endpoint toEndpoint(const PulseEndpoint &e)
{
    DeviceUtil::Endpoint out;
    out.id = e.name;
    out.name = e.description;
    out.isMonitor = e.isMonitor;
    out.monitorSource = e.monitorSource;
    return out;
}

DeviceInfo toDeviceInfo(const PulseEndpoint &e)
{
    DeviceInfo info;
    // Copies into the fixed-size id and name buffers, bounded by their sizeof.
    DeviceUtil::Utf8Copy(e.name, info.id, sizeof(info.id));
    DeviceUtil::Utf8Copy(e.description, info.name, sizeof(info.name));
    return info;
}

} // namespace

namespace DeviceUtil {

std::unique_ptr<Connection> Connect(const char *clientName, QString *error)
{
    auto connection = std::make_unique<PulseConnection>();
    // On failure the caller gets null, with error filled by the session's connect.
    if (!connection->session.connect(clientName, error))
        return nullptr;
    return connection;
}

bool GetEndpointList(EDataFlow direction, QVector<Endpoint> *out, QString *error, Connection *connection)
{
    QVector<PulseEndpoint> endpoints;
    // eRender lists sinks; any other direction lists sources, monitors included.
    const bool ok = direction == eRender
        ? PulseEndpoints::listSinks(&endpoints, error, sessionOf(connection))
        : PulseEndpoints::listSources(&endpoints, error, sessionOf(connection));
    // out is replaced even when the query failed, with whatever entries arrived before the
    // failure.
    out->clear();
    for (const PulseEndpoint &e : endpoints)
        out->append(toEndpoint(e));
    return ok;
}

bool GetDefaultEndpointIds(QString *renderId, QString *captureId, QString *error, Connection *connection)
{
    return PulseEndpoints::defaultNames(renderId, captureId, error, sessionOf(connection));
}

// Always opens a connection of its own for the lookup.
bool GetEndpointById(EDataFlow direction, const QString &id, Endpoint *out, QString *error)
{
    PulseEndpoint e;
    const bool found = direction == eRender ? PulseEndpoints::sinkByName(id, &e, error)
                                            : PulseEndpoints::sourceByName(id, &e, error);
    if (found)
        *out = toEndpoint(e);
    return found;
}

QVector<DeviceInfo> GetDeviceInfoList(EDataFlow direction)
{
    QVector<DeviceInfo> list;
    QVector<PulseEndpoint> endpoints;
    QString error;
    bool ok = direction == eRender ? PulseEndpoints::listSinks(&endpoints, &error)
                                   : PulseEndpoints::listSources(&endpoints, &error);
    if (!ok) {
        LOG_ERROR() << error;
        return list;
    }
    // Monitors are skipped only for capture lists; sink lists are returned whole.
    for (const PulseEndpoint &e : endpoints) {
        // A sink's monitor is system sound, not a microphone.
        if (direction == eCapture && e.isMonitor)
            continue;
        list.append(toDeviceInfo(e));
    }
    return list;
}

bool GetDefaultDeviceInfo(DeviceInfo *out, EDataFlow direction)
{
    QString sink, source, error;
    // Both defaults come from one server-info query; an empty name means the server reported none
    // for that direction.
    if (!PulseEndpoints::defaultNames(&sink, &source, &error)) {
        LOG_ERROR() << error;
        return false;
    }
    const QString name = direction == eRender ? sink : source;
    if (name.isEmpty())
        return false;
    PulseEndpoint e;
    bool ok = direction == eRender ? PulseEndpoints::sinkByName(name, &e, &error)
                                   : PulseEndpoints::sourceByName(name, &e, &error);
    // A default source that is a monitor is not a microphone.
    if (!ok || (direction == eCapture && e.isMonitor))
        return false;
    *out = toDeviceInfo(e);
    return true;
}

bool GetDeviceVolume(const QString &id, float *volume)
{
    bool notFound = false;
    QString error;
    // The notFound flag is ignored, so an unknown id and a failed connection both log and return
    // false. The volume is relative to PA_VOLUME_NORM, so 1.0 means 100% and a boosted device
    // reads above 1.0.
    if (!PulseEndpoints::getVolume(id, volume, &notFound, &error)) {
        LOG_ERROR() << error;
        return false;
    }
    return true;
}

bool SetDeviceVolume(const QString &id, int level)
{
    bool notFound = false;
    QString error;
    // level is a percentage clamped below at 0 by setVolume; 50 sets every channel to half of
    // PA_VOLUME_NORM.
    if (!PulseEndpoints::setVolume(id, level, &notFound, &error)) {
        LOG_ERROR() << error;
        return false;
    }
    return true;
}

} // namespace DeviceUtil
