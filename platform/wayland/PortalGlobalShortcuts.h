// System-wide shortcuts in a Wayland session through the desktop's
// GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts). There an
// X11 key grab on Xwayland reaches the program only while one of its windows
// has the focus; the portal's shortcuts are owned by the desktop and reach us
// whatever has the focus.
//
// bind() opens a portal session and asks the desktop to bind the shortcuts,
// without waiting: the desktop may first ask the user. bound() tells the
// outcome, and bound(false) comes again should the desktop end the session
// later; activated() comes for each press of a bound shortcut.
// GUI thread only.
#pragma once

#include <QDBusObjectPath>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/wayland/PortalShortcutList.h"

class PortalGlobalShortcuts : public QObject
{
    Q_OBJECT
public:
    struct Shortcut
    {
        QString id;
        QString description;
        QKeySequence keys; // what we would like; the desktop has the last word
        // The binding counts without this one when the desktop gives it no
        // key (another program holds it): heldElsewhere() lists it then.
        bool optional = false;
    };

    explicit PortalGlobalShortcuts(QObject *parent = nullptr);
    ~PortalGlobalShortcuts() override;

    // The version of the portal's GlobalShortcuts interface; 0 when the
    // desktop does not offer it.
    static uint portalVersion();
    // Keys in the portal's trigger syntax: Ctrl+F8 -> "CTRL+F8".
    static QString triggerText(const QKeySequence &keys);

    // Starts the session and the binding. False at once when the portal
    // refused the first call; bound() follows otherwise.
    bool bind(const QList<Shortcut> &shortcuts);
    bool isBound() const { return boundNow; }
    // Why the shortcuts are not bound (after bound(false) or a failed bind()).
    QString errorText() const { return failure; }
    // After bound(true): the optional shortcuts the desktop gave no key.
    QStringList heldElsewhere() const { return held; }

signals:
    // After a bind() that returned true: whether the desktop bound the
    // shortcuts; false again when the desktop ends a bound session.
    void bound(bool ok);
    void activated(const QString &id);

private slots:
    void onSessionCreated(uint response, const QVariantMap &results);
    void onShortcutsBound(uint response, const QVariantMap &results);
    void onActivated(
        const QDBusObjectPath &session, const QString &id, qulonglong timestamp, const QVariantMap &options);
    void onSessionClosed();

private:
    void finish(bool ok);
    PortalShortcutList wantedList() const;
    void closeSession();

    QList<Shortcut> wanted;
    QString sessionHandle;
    QString failure;
    QStringList held;
    bool boundNow = false;
};
