// Test-only desktop backend for the GlobalShortcuts portal: Debian 12 ships
// the portal's frontend (xdg-desktop-portal 1.16, which the tests run as it
// is) but no backend that implements org.freedesktop.impl.portal.GlobalShortcuts
// (xdg-desktop-portal-wlr does not). This one stands in for the desktop's part
// only: it binds whatever it is asked, writes each bound shortcut to a file
// for the test to check, and fires Activated when the test calls its own
// method (there is no keyboard to press in a headless session). Never installed.
//
// Usage: wl_shortcuts_backend BUS_NAME RECORD_FILE
//   BUS_NAME     the name the .portal file declares
//   RECORD_FILE  one line per bound shortcut: id TAB description TAB preferred trigger
// Test control, on /org/vantorec/TestShortcuts (interface org.vantorec.TestShortcuts):
//   Activate(s id) -> b   Activated for every session that bound `id`; false when none did
//   SetRefuse(b refuse)   answer further binds with "failed" (response 2)
//   SetStyle(s style)     "" binds what BindShortcuts names; "plasma" binds what
//                         CreateSession's options named and ignores BindShortcuts'
//                         list, as Plasma 5.27 does; "none" answers "done" and
//                         lists nothing
//   CreatedWith() -> s    the ids CreateSession's options named last, comma-separated
#include "platform/wayland/PortalShortcutList.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kImplInterface = QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts");

} // namespace

// The session object the frontend expects at each session's path.
class BackendSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Session")
    Q_PROPERTY(uint version READ version)
public:
    BackendSession(const QString &path, QHash<QString, PortalShortcutList> *sessions)
        : path(path)
        , sessions(sessions)
    {
    }
    uint version() const { return 1; }

public slots:
    void Close()
    {
        sessions->remove(path);
        QDBusConnection::sessionBus().unregisterObject(path);
        deleteLater();
    }

private:
    QString path;
    QHash<QString, PortalShortcutList> *sessions;
};

class ShortcutsBackend : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    explicit ShortcutsBackend(const QString &recordFile)
        : recordFile(recordFile)
    {
    }
    uint version() const { return 1; }

    bool activate(const QString &id)
    {
        bool any = false;
        for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
            for (const PortalShortcut &shortcut : it.value()) {
                if (shortcut.id != id)
                    continue;
                QDBusMessage signal
                    = QDBusMessage::createSignal(kPortalPath, kImplInterface, QStringLiteral("Activated"));
                signal << QVariant::fromValue(QDBusObjectPath(it.key())) << id
                       << qulonglong(QDateTime::currentMSecsSinceEpoch() * 1000) << QVariantMap();
                QDBusConnection::sessionBus().send(signal);
                std::printf("activated %s in %s\n", qPrintable(id), qPrintable(it.key()));
                any = true;
            }
        }
        std::fflush(stdout);
        return any;
    }
    bool refuse = false;
    QString style;
    QString createdWith;

public slots:
    uint CreateSession(const QDBusObjectPath &, const QDBusObjectPath &session, const QString &,
        const QVariantMap &options, QVariantMap &results)
    {
        const PortalShortcutList named = portalShortcutsFrom(options.value(QStringLiteral("shortcuts")));
        QStringList ids;
        for (const PortalShortcut &shortcut : named)
            ids << shortcut.id;
        createdWith = ids.join(QLatin1Char(','));
        auto *object = new BackendSession(session.path(), &sessions);
        if (!QDBusConnection::sessionBus().registerObject(session.path(), object,
                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)) {
            delete object;
            return 2;
        }
        PortalShortcutList registered;
        if (style == QLatin1String("plasma")) {
            for (PortalShortcut shortcut : named) {
                shortcut.properties.insert(QStringLiteral("trigger_description"),
                    shortcut.properties.value(QStringLiteral("preferred_trigger")));
                registered << shortcut;
            }
        }
        sessions.insert(session.path(), registered);
        // The 1.16 frontend passes "shortcuts" on from here and expects it.
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(registered));
        return 0;
    }

    uint BindShortcuts(const QDBusObjectPath &, const QDBusObjectPath &session,
        const PortalShortcutList &shortcuts, const QString &, const QVariantMap &, QVariantMap &results)
    {
        if (refuse || !sessions.contains(session.path()))
            return 2;
        if (style == QLatin1String("plasma")) {
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(sessions.value(session.path())));
            return 0;
        }
        if (style == QLatin1String("none")) {
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(PortalShortcutList()));
            return 0;
        }
        PortalShortcutList bound;
        QFile file(recordFile);
        if (!file.open(QIODevice::Append | QIODevice::Text))
            return 2;
        QTextStream out(&file);
        out.setCodec("UTF-8");
        for (PortalShortcut shortcut : shortcuts) {
            const QString trigger = shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
            out << shortcut.id << '\t' << shortcut.properties.value(QStringLiteral("description")).toString()
                << '\t' << trigger << '\n';
            shortcut.properties.insert(QStringLiteral("trigger_description"), trigger);
            bound << shortcut;
        }
        sessions[session.path()] = bound;
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
        return 0;
    }

    uint ListShortcuts(const QDBusObjectPath &, const QDBusObjectPath &session, QVariantMap &results)
    {
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(sessions.value(session.path())));
        return 0;
    }

private:
    QString recordFile;
    QHash<QString, PortalShortcutList> sessions;
};

// The test's handle on the backend.
class BackendControl : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vantorec.TestShortcuts")
public:
    explicit BackendControl(ShortcutsBackend *backend)
        : backend(backend)
    {
    }

public slots:
    bool Activate(const QString &id) { return backend->activate(id); }
    void SetRefuse(bool refuse) { backend->refuse = refuse; }
    void SetStyle(const QString &style) { backend->style = style; }
    QString CreatedWith() { return backend->createdWith; }

private:
    ShortcutsBackend *backend;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BUS_NAME RECORD_FILE\n", argv[0]);
        return 2;
    }
    registerPortalShortcutTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    ShortcutsBackend backend(QString::fromLocal8Bit(argv[2]));
    BackendControl control(&backend);
    if (!bus.registerObject(
            kPortalPath, &backend, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        || !bus.registerObject(
            QStringLiteral("/org/vantorec/TestShortcuts"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "wl_shortcuts_backend: cannot register on the session bus: %s\n",
            qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "ShortcutsBackend.moc"
