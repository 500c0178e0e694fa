/*
 * Registers system-wide key combinations on X11 by grabbing them on the root window, then routes
 * the resulting key presses back to the GlobalHotkey that owns each one. grab turns the first key
 * of the Qt sequence into an X key code and modifier mask. It grabs that combination four times
 * (plain, with Caps Lock, with NumLock, with both) and stores the object in the process-wide
 * filter's table under the key code and modifiers. ungrab removes that entry and releases the four
 * grabs. The filter looks up every key press in the same table and queues the owner's activated().
 * setRegistered switches between the two, and setShortcut and resetShortcut release any grab
 * before the sequence changes.
 */
#include "platform/hotkey/GlobalHotkey.h"

#include "logger/Logger.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QHash>
#include <QX11Info>

#include <xcb/xcb.h>
// Xlib last: its macros (None, Bool, KeyPress...) would clash with Qt headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// The modifiers a hotkey may use; Lock and NumLock are masked out of events
// and covered by grabbing every combination of them instead.
constexpr quint16 kRelevantMods =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Puts the key code above the 16 modifier bits so one hash key names one combination, e.g. key
// code 38 with Control (4) gives (38 << 16) | 4 = 2490372. The filter and grab/ungrab must build
// it from the same kRelevantMods bits or lookups miss.
quint64 tableKey(quint32 keycode, quint16 mods)
{
    return (quint64(keycode) << 16) | mods;
}

// Returns NoSymbol for any Qt key not mapped here, and grab then reports that the hotkey has no
// key code. Letters map to the lowercase symbols, since Shift travels separately in the modifier
// mask.
KeySym keysymForQtKey(int key)
{
    // Relies on F1 to F35 being consecutive in both numberings, so Qt::Key_F5 gives XK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XK_F1 + (key - Qt::Key_F1);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XK_a + (key - Qt::Key_A);
    switch (key) {
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Pause: return XK_Pause;
    case Qt::Key_Print: return XK_Print;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    case Qt::Key_ScrollLock: return XK_Scroll_Lock;
    default: break;
    }
    // Printable Latin-1 keys share their code with the key symbol.
    if (key >= 0x20 && key <= 0xff)
        return KeySym(key);
    return NoSymbol;
}

// Alt becomes Mod1 and Meta becomes Mod4. Other Qt modifiers such as the keypad flag are dropped,
// matching the bits kRelevantMods keeps.
quint16 xModsForQtMods(Qt::KeyboardModifiers mods)
{
    quint16 x = 0;
    if (mods & Qt::ShiftModifier)
        x |= XCB_MOD_MASK_SHIFT;
    if (mods & Qt::ControlModifier)
        x |= XCB_MOD_MASK_CONTROL;
    if (mods & Qt::AltModifier)
        x |= XCB_MOD_MASK_1;
    if (mods & Qt::MetaModifier)
        x |= XCB_MOD_MASK_4;
    return x;
}

// NumLock sits on whichever modifier the keyboard map gives it (usually Mod2).
quint16 numLockMask(Display *display)
{
    // Mod2 is kept when NumLock has no key code on this keyboard or the modifier map cannot be
    // read.
    quint16 mask = XCB_MOD_MASK_2;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map)
        return mask;
    if (numLock != 0) {
        // Scans all eight modifier rows, each holding max_keypermod key codes. If NumLock sits in
        // several rows the last one wins; found in row 4, it gives 1 << 4, which is Mod2.
        for (int mod = 0; mod < 8; ++mod) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                if (map->modifiermap[mod * map->max_keypermod + k] == numLock)
                    mask = quint16(1 << mod);
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

} // namespace

// One filter for the whole process, installed with the first registration.
class GlobalHotkeyFilter : public QAbstractNativeEventFilter
{
public:
    // Built on the first call and never deleted, so its table outlives every GlobalHotkey. A
    // QCoreApplication must already exist at that first call.
    static GlobalHotkeyFilter *instance()
    {
        static GlobalHotkeyFilter *filter = [] {
            auto *f = new GlobalHotkeyFilter;
            QCoreApplication::instance()->installNativeEventFilter(f);
            return f;
        }();
        return filter;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        // The top bit of response_type marks events delivered through SendEvent; masking it lets
        // those key presses match as well.
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
        // The state is cut down to kRelevantMods so Caps Lock and the other modifiers do not spoil
        // the lookup. Ctrl+S pressed with Caps Lock on still finds the entry stored under Control
        // alone.
        GlobalHotkey *hotkey = hotkeys.value(tableKey(press->detail, press->state & kRelevantMods));
        if (!hotkey)
            return false;
        // Queued so that receivers never run inside the platform's event dispatch.
        QMetaObject::invokeMethod(hotkey, "activated", Qt::QueuedConnection);
        // Returning true stops Qt from handling this press any further.
        return true;
    }

    // Holds pointers it does not own. grab inserts an entry only after all four grabs succeed, and
    // ungrab removes it.
    QHash<quint64, GlobalHotkey *> hotkeys;
};

GlobalHotkey::GlobalHotkey(QObject *parent) : QObject(parent) {}

GlobalHotkey::GlobalHotkey(const QKeySequence &shortcut, bool autoRegister, QObject *parent)
    : QObject(parent)
{
    setShortcut(shortcut, autoRegister);
}

// Releasing here keeps the filter from holding a pointer to a destroyed hotkey.
GlobalHotkey::~GlobalHotkey()
{
    if (registered)
        ungrab();
}

QKeySequence GlobalHotkey::shortcut() const
{
    return sequence;
}

bool GlobalHotkey::setShortcut(const QKeySequence &shortcut, bool autoRegister)
{
    // The old grab is dropped before the sequence is replaced. Without autoRegister the result is
    // true and the hotkey stays unregistered.
    if (registered)
        setRegistered(false);
    sequence = shortcut;
    return autoRegister ? setRegistered(true) : true;
}

bool GlobalHotkey::resetShortcut()
{
    if (registered)
        setRegistered(false);
    sequence = QKeySequence();
    return true;
}

bool GlobalHotkey::isRegistered() const
{
    return registered;
}

bool GlobalHotkey::setRegistered(bool on)
{
    // Asking for the current state again returns true without any X request.
    if (on == registered)
        return true;
    if (on) {
        // A failed grab leaves registered false, so isRegistered() reflects the outcome.
        registered = grab();
        return registered;
    }
    ungrab();
    registered = false;
    return true;
}

bool GlobalHotkey::grab()
{
    if (sequence.isEmpty()) {
        LOG_WARNING() << "hotkey has no key sequence";
        return false;
    }
    if (!QX11Info::isPlatformX11()) {
        LOG_WARNING() << "global hotkeys need an X11 display";
        return false;
    }
    Display *display = QX11Info::display();
    xcb_connection_t *conn = QX11Info::connection();
    const xcb_window_t root = QX11Info::appRootWindow();
    if (!display || !conn) {
        LOG_WARNING() << "no X11 connection for hotkey";
        return false;
    }

    // Only the first key of a multi-key sequence is used. Its int carries both key and modifier
    // bits, which are split apart below.
    const int combined = sequence[0];
    const int qtKey = combined & ~Qt::KeyboardModifierMask;
    const KeySym sym = keysymForQtKey(qtKey);
    // XKeysymToKeycode gives 0 when no key on the current keyboard produces the symbol.
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) {
        LOG_WARNING() << "no key code for hotkey" << sequence.toString();
        return false;
    }
    const quint16 mods = xModsForQtMods(Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask));

    GlobalHotkeyFilter *filter = GlobalHotkeyFilter::instance();
    const quint64 key = tableKey(code, mods);
    // A second hotkey of this program with the same combination would overwrite the table entry,
    // so it is refused instead.
    if (filter->hotkeys.contains(key)) {
        LOG_WARNING() << "hotkey already used in this program" << sequence.toString();
        return false;
    }

    const quint16 numLock = numLockMask(display);
    // The four variants make the combination fire whatever the Caps Lock and NumLock states are.
    const quint16 extras[] = {0, XCB_MOD_MASK_LOCK, numLock, quint16(XCB_MOD_MASK_LOCK | numLock)};
    int grabbed = 0;
    for (quint16 extra : extras) {
        // owner_events off: the press goes to the root window even while one
        // of our own windows has the focus, so the filter always sees it.
        xcb_void_cookie_t cookie = xcb_grab_key_checked(conn, 0, root, mods | extra, code,
                                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // A checked request followed by xcb_request_check waits for the server's answer, so a
        // combination another client already holds fails here synchronously.
        xcb_generic_error_t *error = xcb_request_check(conn, cookie);
        if (error) {
            LOG_WARNING() << "xcb_grab_key error,code=" << error->error_code
                          << "sequence=" << sequence.toString();
            free(error);
            // Successes are counted in order, so extras[0] to extras[grabbed - 1] are exactly the
            // grabs to undo.
            break;
        }
        ++grabbed;
    }
    // All or nothing: a partial set of grabs is released and the hotkey stays unregistered.
    if (grabbed != 4) {
        for (int i = 0; i < grabbed; ++i)
            xcb_ungrab_key(conn, code, root, mods | extras[i]);
        xcb_flush(conn);
        return false;
    }
    // Stored so ungrab releases and removes exactly what was grabbed, whatever happens to sequence
    // afterwards.
    keycode = code;
    modifiers = mods;
    filter->hotkeys.insert(key, this);
    LOG_DEBUG() << "hotkey registered" << sequence.toString();
    return true;
}

void GlobalHotkey::ungrab()
{
    // The table entry goes first, before any X check, so presses stop being dispatched even when
    // no display is left to ungrab on.
    GlobalHotkeyFilter::instance()->hotkeys.remove(tableKey(keycode, modifiers));
    if (!QX11Info::isPlatformX11())
        return;
    Display *display = QX11Info::display();
    xcb_connection_t *conn = QX11Info::connection();
    if (!display || !conn)
        return;
    const xcb_window_t root = QX11Info::appRootWindow();
    const quint16 numLock = numLockMask(display);
    const quint16 extras[] = {0, XCB_MOD_MASK_LOCK, numLock, quint16(XCB_MOD_MASK_LOCK | numLock)};
    for (quint16 extra : extras)
        xcb_ungrab_key(conn, quint8(keycode), root, modifiers | extra);
    xcb_flush(conn);
}
