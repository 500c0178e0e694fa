// The recording's global hotkeys (start/pause and stop), wherever the desktop
// lets a program have them: X11 key grabs, and on a Wayland desktop that
// offers it the GlobalShortcuts portal. The desktop then owns the keys, the
// grabs are released, and the hotkeys' activated() comes from the portal.
// Callers see two GlobalHotkey objects either way.
//
// Threads: GUI thread only.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QStringList>

class GlobalHotkey;
class PortalGlobalShortcuts;

class RecordHotkeys : public QObject
{
    Q_OBJECT
public:
    // Registers both keys (a refused grab is logged and listed by refused()).
    RecordHotkeys(const QKeySequence &startAndPause, const QKeySequence &stop, QObject *parent = nullptr);

    GlobalHotkey *startAndPauseKey() const { return startKey; }
    GlobalHotkey *stopKey() const { return endKey; }
    // The desktop bound our shortcuts through its GlobalShortcuts portal.
    bool throughPortal() const;
    // The combinations (portable text) not in force because the X server
    // refused them; empty where the desktop owns the keys or no X11 display
    // could grab them at all.
    QStringList refused() const;
    static bool isRefused(const GlobalHotkey *hotkey);

private:
    void bindThroughPortal();
    void onPortalBound(bool ok);

    GlobalHotkey *startKey = nullptr;
    GlobalHotkey *endKey = nullptr;
    PortalGlobalShortcuts *portal = nullptr;
};
