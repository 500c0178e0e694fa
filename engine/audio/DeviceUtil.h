// The sound endpoint seam: audio endpoints and their master volume. The
// platform layer implements the functions that ask the sound server
// (platform/pulse/PulseDeviceUtil.cpp, over the PulseAudio client library,
// which works with PipeWire's Pulse server too); the text conversions at the
// end are the engine's own.
//
// Capture endpoints are the sources that are not monitors of a sink, render
// endpoints are the sinks, both in the order the server lists them. An id is
// the endpoint's stable Pulse name (what settings store and what the capture
// threads open); a name is its human-readable description.
//
// Every function connects to the server for its own work and keeps no state,
// so all of them may be called from any thread. The endpoint queries can
// instead run on a Connection the caller holds (used by one thread at a
// time), so a caller that asks again and again does not reconnect.
#pragma once

#include <QString>
#include <QVector>
#include <memory>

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

// A connection to the sound server held for several endpoint queries in a
// row. Opaque to the engine; made by Connect(), closed when destroyed.
class Connection
{
public:
    virtual ~Connection() = default;
    // False once the server went away; the holder then connects anew.
    virtual bool alive() = 0;
};

// Connects under clientName; null with error naming the failing call.
std::unique_ptr<Connection> Connect(const char *clientName, QString *error);

// An endpoint with what choosing one to record needs.
struct Endpoint
{
    QString id; // stable Pulse name
    QString name; // description
    bool isMonitor = false; // a source that is the monitor of a sink
    QString monitorSource; // sinks: the source that records them; empty when none
};

// Every endpoint of the direction in server order: the sinks (eRender) or
// the sources (eCapture), monitors included. False with error naming the
// failing call. connection: the one to ask on; none: a short one of its own.
bool GetEndpointList(
    EDataFlow direction, QVector<Endpoint> *out, QString *error, Connection *connection = nullptr);
// The server's default sink and source names (either may be null); empty
// when the server has none.
bool GetDefaultEndpointIds(
    QString *renderId, QString *captureId, QString *error, Connection *connection = nullptr);
// The sink (eRender) or source (eCapture) named id; false with error ("not
// found" when there is none of that name).
bool GetEndpointById(EDataFlow direction, const QString &id, Endpoint *out, QString *error);

// Copies text as UTF-8 into dest (destSize bytes). Returns the bytes written
// without terminator, or 0 when the text does not fit with its terminator or
// is empty; dest is zero-filled first either way.
int Utf8Copy(const QString &text, char *dest, int destSize);

// Reads one of DeviceInfo's arrays back into a QString.
QString FieldToString(const char *field);

} // namespace DeviceUtil
