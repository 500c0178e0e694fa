#include "platform/hotkey/RecordHotkeys.h"

#include "logger/Logger.h"
#include "platform/hotkey/GlobalHotkey.h"
#include "platform/wayland/PortalGlobalShortcuts.h"
#include "platform/wayland/WaylandSession.h"

#include <QGuiApplication>

RecordHotkeys::RecordHotkeys(
    const QKeySequence &startAndPause, const QKeySequence &stop, const QKeySequence &saveReplay, QObject *parent)
    : QObject(parent)
{
    startKey = new GlobalHotkey(startAndPause, false, this);
    if (!startKey->setRegistered(true))
        LOG_WARNING() << "startAndPauseHotkey failed";
    endKey = new GlobalHotkey(stop, false, this);
    if (!endKey->setRegistered(true))
        LOG_WARNING() << "stopHotkey failed";
    replayKey = new GlobalHotkey(saveReplay, false, this);
    if (!replayKey->setRegistered(true))
        LOG_WARNING() << "saveReplayHotkey failed";
    if (isWaylandSession())
        bindThroughPortal();
}

// On Wayland the X11 grabs work only while one of our windows has the focus.
// Where the desktop offers the GlobalShortcuts portal, the same keys are asked
// for there; the grabs stay in force until the desktop has bound them, and for
// good when it does not.
void RecordHotkeys::bindThroughPortal()
{
    const uint version = PortalGlobalShortcuts::portalVersion();
    if (version == 0) {
        LOG_INFO() << "no global shortcuts portal: X11 key grabs, keys need the program's focus";
        return;
    }
    portal = new PortalGlobalShortcuts(this);
    connect(portal, &PortalGlobalShortcuts::bound, this, &RecordHotkeys::onPortalBound);
    // A portal shortcut does what the X11 hotkey's activated() does, including
    // what the settings dialog connects to it.
    connect(portal, &PortalGlobalShortcuts::activated, this, [this](const QString &id) {
        if (id == QLatin1String("start-pause"))
            emit startKey->activated();
        else if (id == QLatin1String("stop"))
            emit endKey->activated();
        else if (id == QLatin1String("save-replay"))
            emit replayKey->activated();
    });
    LOG_DEBUG() << "GlobalShortcuts portal version" << version;
    const QList<PortalGlobalShortcuts::Shortcut> shortcuts
        = { { QStringLiteral("start-pause"), QStringLiteral("开始/暂停录制"), startKey->shortcut() },
              { QStringLiteral("stop"), QStringLiteral("停止录制"), endKey->shortcut() },
              { QStringLiteral("save-replay"), QStringLiteral("保存回放"), replayKey->shortcut(), true } };
    if (!portal->bind(shortcuts))
        onPortalBound(false);
}

void RecordHotkeys::onPortalBound(bool ok)
{
    if (ok) {
        LOG_INFO() << "global shortcuts through the portal:"
                   << PortalGlobalShortcuts::triggerText(startKey->shortcut())
                   << PortalGlobalShortcuts::triggerText(endKey->shortcut())
                   << PortalGlobalShortcuts::triggerText(replayKey->shortcut());
        // The desktop delivers the keys now; a grab as well could act twice
        // on one press. A key another program holds on the desktop keeps its
        // grab (it works while our window has the focus) and is reported.
        startKey->setRegistered(false);
        endKey->setRegistered(false);
        if (!portal->heldElsewhere().contains(QLatin1String("save-replay")))
            replayKey->setRegistered(false);
        emit settled();
        return;
    }
    LOG_INFO() << "global shortcuts portal not used (" << portal->errorText()
               << "): X11 key grabs, keys need the program's focus";
    for (GlobalHotkey *hotkey : { startKey, endKey, replayKey }) {
        if (!hotkey->isRegistered() && !hotkey->shortcut().isEmpty())
            hotkey->setRegistered(true);
    }
    emit settled();
}

bool RecordHotkeys::throughPortal() const
{
    return portal && portal->isBound();
}

bool RecordHotkeys::isRefused(const GlobalHotkey *hotkey)
{
    return hotkey && !hotkey->isRegistered() && QGuiApplication::platformName() == QLatin1String("xcb");
}

QStringList RecordHotkeys::refused() const
{
    QStringList keys;
    if (throughPortal()) {
        if (portal->heldElsewhere().contains(QLatin1String("save-replay")))
            keys << replayKey->shortcut().toString(QKeySequence::PortableText);
        return keys;
    }
    for (const GlobalHotkey *hotkey : { startKey, endKey, replayKey }) {
        if (isRefused(hotkey))
            keys << hotkey->shortcut().toString(QKeySequence::PortableText);
    }
    return keys;
}
