// Which Pulse device a capture opens: the one stored in the settings while it
// is present, else the server's default one (for the microphone, else the
// first listed). A capture whose device is the default follows the default
// when the user switches it (headphones plugged in).
//
// All functions ask the server afresh (through DeviceUtil) and may be called
// from any thread; a caller that asks often passes a connection it holds
// (DeviceUtil::Connect).
#pragma once

#include <QString>

#include "engine/audio/DeviceUtil.h"

struct AudioDeviceChoice
{
    QString id; // Pulse name of the source or sink; empty when none
    QString name; // its description
    QString recordSource; // the source to record: the source itself, or the sink's monitor
    bool followsDefault = false; // the device is the default (so it follows changes of default)
    bool storedMissing = false; // a device is stored but gone; the default was taken instead
    QString storedId;
    QString error; // why nothing was found (server down, no device)
};

namespace AudioDevices {

// eCapture: the microphone (inputDevideID); eRender: the system sound
// (outputDevideID). Logs the choice, and a warning when the stored device is
// gone, unless quiet (a capture retrying every half second). connection: the
// one to ask on; none: a short one of its own.
AudioDeviceChoice choose(
    EDataFlow direction, bool quiet = false, DeviceUtil::Connection *connection = nullptr);
// The device named id, as a choice that follows the default.
AudioDeviceChoice byId(EDataFlow direction, const QString &id);
// The default device of the direction now; empty when the server cannot tell.
QString defaultId(EDataFlow direction, DeviceUtil::Connection *connection = nullptr);
// The stored device of the direction (empty: none stored).
QString storedId(EDataFlow direction);

} // namespace AudioDevices
