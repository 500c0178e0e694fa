#include "engine/audio/DeviceUtil.h"

#include <cstring>

#include "logger/Logger.h"
#include "platform/pulse/PulseEndpoints.h"

namespace {

DeviceInfo toDeviceInfo(const PulseEndpoint &e)
{
    DeviceInfo info;
    DeviceUtil::Utf8Copy(e.name, info.id, sizeof(info.id));
    DeviceUtil::Utf8Copy(e.description, info.name, sizeof(info.name));
    return info;
}

} // namespace

namespace DeviceUtil {

int Utf8Copy(const QString &text, char *dest, int destSize)
{
    std::memset(dest, 0, size_t(destSize));
    QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty() || utf8.size() > destSize - 1)
        return 0;
    std::memcpy(dest, utf8.constData(), size_t(utf8.size()));
    return utf8.size();
}

QString FieldToString(const char *field)
{
    return QString::fromUtf8(field, int(strnlen(field, 512)));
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
    if (!PulseEndpoints::setVolume(id, level, &notFound, &error)) {
        LOG_ERROR() << error;
        return false;
    }
    return true;
}

} // namespace DeviceUtil
