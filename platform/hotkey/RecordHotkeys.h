// The recording's global hotkeys (start/pause, stop, save replay), wherever the desktop
// lets a program have them: X11 key grabs, and on a Wayland desktop that
// offers it the GlobalShortcuts portal. The desktop then owns the keys, the
// grabs are released, and the hotkeys' activated() comes from the portal.
// Callers see three GlobalHotkey objects either way.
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
    // Registers the keys (a refused grab is logged and listed by refused()).
    RecordHotkeys(const QKeySequence &startAndPause, const QKeySequence &stop, const QKeySequence &saveReplay,
        QObject *parent = nullptr);

    GlobalHotkey *startAndPauseKey() const { return startKey; }
    GlobalHotkey *stopKey() const { return endKey; }
    GlobalHotkey *saveReplayKey() const { return replayKey; }
    // The desktop bound our shortcuts through its GlobalShortcuts portal.
    bool throughPortal() const;
    // The combinations (portable text) not in force because the X server
    // refused them; empty where the desktop owns the keys or no X11 display
    // could grab them at all.
    QStringList refused() const;
    static bool isRefused(const GlobalHotkey *hotkey);

signals:
    // The desktop's portal answered: which keys are in force may have changed.
    void settled();

private:
    void bindThroughPortal();
    void onPortalBound(bool ok);

    GlobalHotkey *startKey = nullptr;
    GlobalHotkey *endKey = nullptr;
    GlobalHotkey *replayKey = nullptr;
    PortalGlobalShortcuts *portal = nullptr;
};
