// DeviceUtil's text conversions; the functions that ask the sound server are
// defined by the platform layer (platform/pulse/PulseDeviceUtil.cpp).
#include "engine/audio/DeviceUtil.h"

#include <cstring>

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

} // namespace DeviceUtil
