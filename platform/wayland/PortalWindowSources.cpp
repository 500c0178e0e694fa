/*
 * Reads the ScreenCast portal's AvailableSourceTypes bitmask and tests its window bit; an
 * unreadable property counts as no.
 */
#include "platform/wayland/PortalWindowSources.h"

#include "logger/Logger.h"
#include "platform/wayland/PortalRequest.h"

namespace {
constexpr uint kSourceWindow = 2;
}

bool portalOffersWindowSources()
{
    const QVariant types = portal::property(
        QStringLiteral("org.freedesktop.portal.ScreenCast"), QStringLiteral("AvailableSourceTypes"));
    LOG_DEBUG() << "ScreenCast source types" << (types.isValid() ? types.toString() : QStringLiteral("none"));
    return types.isValid() && (types.toUInt() & kSourceWindow);
}
