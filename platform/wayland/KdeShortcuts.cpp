/*
 * Asks KDE's kglobalaccel service on the session bus which of a component's shortcuts have a key
 * in force, and unregisters the shortcuts of components that earlier runs left behind. Both entry
 * points first check that the service is registered, and otherwise return Unknown or 0. Every call
 * goes through call(), and its answer is used only when replied() accepts it.
 */
#include "platform/wayland/KdeShortcuts.h"

#include "logger/Logger.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QRegularExpression>

namespace {

const QString kService = QStringLiteral("org.kde.kglobalaccel");
const QString kPath = QStringLiteral("/kglobalaccel");
const QString kInterface = QStringLiteral("org.kde.KGlobalAccel");
const QString kComponentInterface = QStringLiteral("org.kde.kglobalaccel.Component");
// Each blocking call waits at most 3 s; a timeout comes back as an error message, which replied()
// rejects.
constexpr int kTimeoutMs = 3000;
// More components than any desktop has: the rest is not looked at.
constexpr int kMaxComponents = 4096;

bool serviceHere()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(kService).value();
}

QDBusMessage call(const QString &path, const QString &interface, const QString &method, const QVariantList &args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(args);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, kTimeoutMs);
}

bool replied(const QDBusMessage &reply)
{
    // Callers read arguments().first(), so an error reply or a reply with no arguments counts as
    // no answer.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

} // namespace

namespace KdeShortcuts {

Keys activeKeys(const QString &component, const QStringList &ids, QStringList *inactive)
{
    inactive->clear();
    if (!serviceHere())
        return Keys::Unknown;
    // Only a component the service knows tells anything: the portal may
    // have named it after something else (an application id).
    if (!replied(call(kPath, kInterface, QStringLiteral("getComponent"), { component })))
        return Keys::Unknown;
    // A failed query for any id makes the whole answer Unknown. inactive may already hold earlier
    // ids then, so it means something only with Inactive.
    for (const QString &id : ids) {
        const QDBusMessage reply = call(kPath, kInterface, QStringLiteral("shortcut"),
            { QStringList { component, id, QString(), QString() } });
        if (!replied(reply))
            return Keys::Unknown;
        const QList<int> keys = qdbus_cast<QList<int>>(reply.arguments().first());
        // An id counts as inactive when every key in the reply is 0 or the list is empty: {0, 0}
        // puts it in inactive, {key, 0} does not.
        bool any = false;
        for (int key : keys)
            any = any || key != 0;
        if (!any)
            *inactive << id;
    }
    return inactive->isEmpty() ? Keys::Active : Keys::Inactive;
}

int forgetStaleComponents(const QString &prefix, const QString &keep)
{
    if (!serviceHere())
        return 0;
    const QDBusMessage reply = call(kPath, kInterface, QStringLiteral("allComponents"), {});
    if (!replied(reply))
        return 0;
    const QList<QDBusObjectPath> paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first());
    // With prefix "vantorec", "vantorec1234_2" matches but "vantorec_shortcuts" does not. The
    // prefix is escaped so that its characters match literally.
    const QRegularExpression stale(
        QStringLiteral("^%1[0-9]+_[0-9]+$").arg(QRegularExpression::escape(prefix)));
    int dropped = 0;
    int seen = 0;
    for (const QDBusObjectPath &path : paths) {
        // Components past the cap are never examined, however many the service lists.
        if (++seen > kMaxComponents)
            break;
        // The component's name is the last segment of its object path.
        const QString name = path.path().section(QLatin1Char('/'), -1);
        if (name == keep || !stale.match(name).hasMatch())
            continue;
        const QDBusMessage names = call(path.path(), kComponentInterface, QStringLiteral("shortcutNames"), {});
        // A component whose shortcut names cannot be read is skipped without being logged.
        if (!replied(names))
            continue;
        for (const QString &action : names.arguments().first().toStringList()) {
            // Each unregister that gets an answer counts towards the returned total.
            if (replied(call(kPath, kInterface, QStringLiteral("unregister"), { name, action })))
                ++dropped;
        }
        LOG_INFO() << "shortcut component of an earlier run dropped:" << name;
    }
    return dropped;
}

} // namespace KdeShortcuts
