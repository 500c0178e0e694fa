#include "platform/wayland/PortalGlobalShortcuts.h"

#include "logger/Logger.h"
#include "platform/wayland/KdeShortcuts.h"
#include "platform/wayland/PortalRequest.h"
#include "platform/wayland/PortalShortcutList.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

namespace {

const QString kGlobalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const char *const kActivatedSlot = SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap));
const char *const kClosedSlot = SLOT(onSessionClosed());

constexpr int kCallTimeoutMs = 30000;
// The same token every run: Plasma names its shortcut component after it and
// keeps the component, with the keys the user gave it, for the next run and
// the next login. A token of its own per run left a new component each time
// whose keys the old one still held.
const QString kSessionToken = QStringLiteral("vantorec_shortcuts");
// What earlier versions used per run: "vantorec<pid>_<n>".
const QString kOldTokenPrefix = QStringLiteral("vantorec");
// The desktop may show the user what is bound and wait for a person.
constexpr int kBindTimeoutMs = 300000;

} // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts(QObject *parent)
    : QObject(parent)
{
    registerPortalShortcutTypes();
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    closeSession();
}

uint PortalGlobalShortcuts::portalVersion()
{
    return portal::property(kGlobalShortcuts, QStringLiteral("version")).toUInt();
}

QString PortalGlobalShortcuts::triggerText(const QKeySequence &keys)
{
    if (keys.isEmpty())
        return QString();
    QStringList parts = keys.toString(QKeySequence::PortableText).split(QLatin1Char('+'), Qt::SkipEmptyParts);
    // Every part but the key itself is a modifier.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString modifier = parts[i].toUpper();
        parts[i] = modifier == QLatin1String("META") ? QStringLiteral("LOGO") : modifier;
    }
    return parts.join(QLatin1Char('+'));
}

bool PortalGlobalShortcuts::bind(const QList<Shortcut> &shortcuts)
{
    closeSession();
    wanted = shortcuts;
    const int dropped = KdeShortcuts::forgetStaleComponents(kOldTokenPrefix, kSessionToken);
    if (dropped > 0)
        LOG_INFO() << "shortcuts of earlier runs dropped:" << dropped;
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), kSessionToken);
    // Plasma 5.27 registers the shortcuts named here and ignores those of
    // BindShortcuts; newer desktops read BindShortcuts. Both get them.
    options.insert(QStringLiteral("shortcuts"), QVariant::fromValue(wantedList()));
    auto *request = new PortalRequest(kGlobalShortcuts, QStringLiteral("CreateSession"), this);
    connect(request, &PortalRequest::finished, this, &PortalGlobalShortcuts::onSessionCreated);
    connect(request, &PortalRequest::finished, request, &QObject::deleteLater);
    if (!request->send({ options }, kCallTimeoutMs)) {
        failure = QStringLiteral("CreateSession error, ") + request->errorText();
        delete request;
        return false;
    }
    return true;
}

void PortalGlobalShortcuts::onSessionCreated(uint response, const QVariantMap &results)
{
    sessionHandle = results.value(QStringLiteral("session_handle")).toString();
    if (response != PortalRequest::kDone || sessionHandle.isEmpty()) {
        failure = QStringLiteral("CreateSession refused, response %1").arg(response);
        sessionHandle.clear();
        finish(false);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(
        portal::kService, sessionHandle, portal::kSession, QStringLiteral("Closed"), this, kClosedSlot);
    bus.connect(
        portal::kService, portal::kPath, kGlobalShortcuts, QStringLiteral("Activated"), this, kActivatedSlot);

    const PortalShortcutList list = wantedList();
    auto *request = new PortalRequest(kGlobalShortcuts, QStringLiteral("BindShortcuts"), this);
    connect(request, &PortalRequest::finished, this, &PortalGlobalShortcuts::onShortcutsBound);
    connect(request, &PortalRequest::finished, request, &QObject::deleteLater);
    if (!request->send({ QVariant::fromValue(QDBusObjectPath(sessionHandle)), QVariant::fromValue(list),
                           QString(), QVariantMap() },
            kBindTimeoutMs)) {
        failure = QStringLiteral("BindShortcuts error, ") + request->errorText();
        delete request;
        finish(false);
    }
}

void PortalGlobalShortcuts::onShortcutsBound(uint response, const QVariantMap &results)
{
    if (response != PortalRequest::kDone) {
        failure = QStringLiteral("BindShortcuts refused, response %1").arg(response);
        finish(false);
        return;
    }
    // Only what the reply lists is bound: a desktop may answer "done" and
    // bind nothing (Plasma 5.27 when the shortcuts came in BindShortcuts
    // only). Anything less than all of them keeps the X11 grabs.
    QStringList boundIds;
    for (const PortalShortcut &shortcut : portalShortcutsFrom(results.value(QStringLiteral("shortcuts")))) {
        LOG_DEBUG() << "global shortcut" << shortcut.id << "bound to"
                    << shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        boundIds << shortcut.id;
    }
    QStringList missing;
    for (const Shortcut &shortcut : wanted) {
        if (!boundIds.contains(shortcut.id))
            missing << shortcut.id;
    }
    if (!missing.isEmpty()) {
        failure = QStringLiteral("the desktop bound %1 of %2 shortcuts, not: %3")
                      .arg(wanted.size() - missing.size())
                      .arg(wanted.size())
                      .arg(missing.join(QStringLiteral(", ")));
        finish(false);
        return;
    }
    // Plasma lists a shortcut as bound even when another component holds its
    // keys; its shortcut service tells whether a key is in force.
    QStringList ids, inactive;
    for (const Shortcut &shortcut : wanted)
        ids << shortcut.id;
    held.clear();
    if (KdeShortcuts::activeKeys(kSessionToken, ids, &inactive) == KdeShortcuts::Keys::Inactive) {
        bool onlyOptional = true;
        for (const Shortcut &shortcut : wanted)
            onlyOptional = onlyOptional && (shortcut.optional || !inactive.contains(shortcut.id));
        if (!onlyOptional) {
            failure = QStringLiteral("the desktop holds the shortcuts without a key in force: %1")
                          .arg(inactive.join(QStringLiteral(", ")));
            finish(false);
            return;
        }
        held = inactive;
        LOG_INFO() << "the desktop gives no key to:" << held.join(QStringLiteral(", "))
                   << "(another program holds it); the others are bound";
    }
    finish(true);
}

PortalShortcutList PortalGlobalShortcuts::wantedList() const
{
    PortalShortcutList list;
    for (const Shortcut &shortcut : wanted) {
        PortalShortcut entry;
        entry.id = shortcut.id;
        entry.properties.insert(QStringLiteral("description"), shortcut.description);
        const QString trigger = triggerText(shortcut.keys);
        if (!trigger.isEmpty())
            entry.properties.insert(QStringLiteral("preferred_trigger"), trigger);
        list << entry;
    }
    return list;
}

void PortalGlobalShortcuts::finish(bool ok)
{
    if (!ok)
        closeSession();
    boundNow = ok;
    emit bound(ok);
}

void PortalGlobalShortcuts::onActivated(
    const QDBusObjectPath &session, const QString &id, qulonglong, const QVariantMap &)
{
    // The signal goes to every client of the portal: only our session counts.
    if (!boundNow || session.path() != sessionHandle)
        return;
    LOG_DEBUG() << "global shortcut activated:" << id;
    emit activated(id);
}

void PortalGlobalShortcuts::onSessionClosed()
{
    failure = QStringLiteral("session closed by the desktop");
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(
        portal::kService, sessionHandle, portal::kSession, QStringLiteral("Closed"), this, kClosedSlot);
    bus.disconnect(
        portal::kService, portal::kPath, kGlobalShortcuts, QStringLiteral("Activated"), this, kActivatedSlot);
    sessionHandle.clear();
    if (boundNow) {
        boundNow = false;
        emit bound(false);
    }
}

void PortalGlobalShortcuts::closeSession()
{
    if (sessionHandle.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(
        portal::kService, sessionHandle, portal::kSession, QStringLiteral("Closed"), this, kClosedSlot);
    bus.disconnect(
        portal::kService, portal::kPath, kGlobalShortcuts, QStringLiteral("Activated"), this, kActivatedSlot);
    // Not waited for: this also runs on the way out.
    bus.send(QDBusMessage::createMethodCall(
        portal::kService, sessionHandle, portal::kSession, QStringLiteral("Close")));
    sessionHandle.clear();
    boundNow = false;
}
