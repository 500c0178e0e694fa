// Audio endpoints and their master volume, over the PulseAudio client library
// (works with PipeWire's Pulse server too).
//
// Capture endpoints are the sources that are not monitors of a sink, render
// endpoints are the sinks, both in the order the server lists them. An id is
// the endpoint's stable Pulse name (what settings store and what the capture
// threads open); a name is its human-readable description.
//
// Every function connects to the server for its own work and keeps no state,
// so all of them may be called from any thread.
#pragma once

#include <QString>
#include <QVector>

// Direction of an endpoint, numbered as the callers have always stored it.
enum EDataFlow {
    eRender = 0,
    eCapture = 1,
};

struct DeviceInfo {
    // UTF-8, NUL-terminated; a value longer than 511 bytes is stored empty.
    char id[512];
    char name[512];
};

namespace DeviceUtil {

QVector<DeviceInfo> GetDeviceInfoList(EDataFlow direction);
bool GetDefaultDeviceInfo(DeviceInfo *out, EDataFlow direction);

// Volume in percent of the nominal level, as mixers show it. The id is looked
// up among sinks first, then sources. volume receives 0.0 to 1.0 (it can go
// above 1.0 when someone amplified the endpoint).
bool GetDeviceVolume(const QString &id, float *volume);
// level 0..100; 0 is silence but not a mute.
bool SetDeviceVolume(const QString &id, int level);

// Copies text as UTF-8 into dest (destSize bytes). Returns the bytes written
// without terminator, or 0 when the text does not fit with its terminator or
// is empty; dest is zero-filled first either way.
int Utf8Copy(const QString &text, char *dest, int destSize);

// Reads one of DeviceInfo's arrays back into a QString.
QString FieldToString(const char *field);

} // namespace DeviceUtil
