/*
 * Either the session type or a non-empty WAYLAND_DISPLAY is enough.
 */
#include "platform/wayland/WaylandSession.h"

#include <QByteArray>
#include <QtGlobal>

bool isWaylandSession()
{
    return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
