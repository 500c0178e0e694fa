// A system-wide keyboard shortcut on X11: the key combination is grabbed on
// the root window, so its presses reach us whichever window has the focus.
//
// Every method runs on the GUI thread. activated() is delivered from the
// event loop (queued), never from inside the native event filter, so a slot
// may open modal dialogs safely.
#pragma once

#include <QKeySequence>
#include <QObject>

class GlobalHotkey : public QObject
{
    Q_OBJECT
public:
    explicit GlobalHotkey(QObject *parent = nullptr);
    // With autoRegister the combination is grabbed at once; check isRegistered().
    explicit GlobalHotkey(const QKeySequence &shortcut, bool autoRegister = false,
                          QObject *parent = nullptr);
    ~GlobalHotkey() override;

    QKeySequence shortcut() const;
    // Replaces the combination. A registered hotkey is released first; with
    // autoRegister the new one is grabbed and the result tells whether that worked.
    bool setShortcut(const QKeySequence &shortcut, bool autoRegister = false);
    // Releases the grab and forgets the combination.
    bool resetShortcut();

    bool isRegistered() const;
    // Grabs or releases the combination. Grabbing fails, synchronously, when
    // another client already holds it, when the key has no key code on this
    // keyboard, or when the display is not X11.
    bool setRegistered(bool registered);

signals:
    void activated();

private:
    friend class GlobalHotkeyFilter;
    bool grab();
    void ungrab();

    QKeySequence sequence;
    bool registered = false;
    quint32 keycode = 0;
    quint16 modifiers = 0;
};
