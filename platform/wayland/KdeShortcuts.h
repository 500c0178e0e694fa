// What KDE's shortcut service (kglobalaccel, on the session bus) holds for
// the components its GlobalShortcuts portal makes for us. Plasma names the
// component after the portal session's token and keeps it between logins;
// a component whose keys another one holds gets them as defaults only, and
// the portal still answers as if they were bound.
// GUI thread; every call is a short blocking D-Bus call with a timeout.
#pragma once

#include <QString>
#include <QStringList>

namespace KdeShortcuts {

enum class Keys {
    Unknown, // no kglobalaccel here, or it does not know the component
    Active, // every id has a key in force
    Inactive, // some id has none (listed in inactive)
};

Keys activeKeys(const QString &component, const QStringList &ids, QStringList *inactive);

// Drops the shortcuts of components earlier runs left under per-run tokens
// (prefix, digits, "_", digits), so they no longer hold the keys; keep is
// never touched. Returns how many shortcuts were dropped.
int forgetStaleComponents(const QString &prefix, const QString &keep);

} // namespace KdeShortcuts
