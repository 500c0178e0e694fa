#!/usr/bin/python3
"""Test helper: moves and clicks the pointer and presses keys in a headless
GNOME session through mutter's own org.gnome.Mutter.RemoteDesktop D-Bus API,
as a remote desktop client would (no uinput, no portal, no dialog). The events
go through mutter like real ones, so they reach Wayland and Xwayland windows
alike and focus follows them.

usage: mutter_input.py STEP...   done in order:
  move X Y         pointer to X,Y on the first monitor
  click            left button press and release
  key NAME[+NAME]  keysyms by name (Escape, Control_L, F8, ...), pressed in
                   order and released in reverse
  sleep MS"""
import sys
import time

from gi.repository import Gio, GLib

KEYSYMS = {"Tab": 0xff09, "Return": 0xff0d, "Escape": 0xff1b, "Control_L": 0xffe3, "Shift_L": 0xffe1,
           "Alt_L": 0xffe9, "Super_L": 0xffeb}
KEYSYMS.update({"F%d" % i: 0xffbd + i for i in range(1, 13)})
BTN_LEFT = 0x110
TIMEOUT_MS = 5000

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(dest, path, iface, method, params=None, reply=None):
    return bus.call_sync(dest, path, iface, method, params, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, TIMEOUT_MS, None)


RD = "org.gnome.Mutter.RemoteDesktop"
SESSION = RD + ".Session"
SC = "org.gnome.Mutter.ScreenCast"

steps = sys.argv[1:]
if not steps:
    sys.exit(__doc__)
session = call(RD, "/org/gnome/Mutter/RemoteDesktop", RD, "CreateSession", None, "(o)").unpack()[0]
stream = None
if "move" in steps:
    # Absolute motion names a stream: a screen cast of the monitor, paired with
    # this remote desktop session. Nothing reads that stream.
    session_id = call(RD, session, "org.freedesktop.DBus.Properties", "Get",
                      GLib.Variant("(ss)", (SESSION, "SessionId")), "(v)").unpack()[0]
    state = call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                 "org.gnome.Mutter.DisplayConfig", "GetCurrentState").unpack()
    connector = state[1][0][0][0]
    cast = call(SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
                GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)),
                "(o)").unpack()[0]
    stream = call(SC, cast, SC + ".Session", "RecordMonitor", GLib.Variant("(sa{sv})", (connector, {})),
                  "(o)").unpack()[0]
call(RD, session, SESSION, "Start")
try:
    i = 0
    while i < len(steps):
        step = steps[i]
        if step == "move":
            x, y = float(steps[i + 1]), float(steps[i + 2])
            call(RD, session, SESSION, "NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (stream, x, y)))
            i += 3
        elif step == "click":
            call(RD, session, SESSION, "NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, True)))
            time.sleep(0.05)
            call(RD, session, SESSION, "NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, False)))
            i += 1
        elif step == "key":
            syms = [KEYSYMS[name] for name in steps[i + 1].split("+")]
            for sym in syms:
                call(RD, session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (sym, True)))
                time.sleep(0.03)
            for sym in reversed(syms):
                call(RD, session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (sym, False)))
                time.sleep(0.03)
            i += 2
        elif step == "sleep":
            time.sleep(int(steps[i + 1]) / 1000.0)
            i += 2
        else:
            sys.exit("mutter_input.py: bad step %r" % step)
        time.sleep(0.15)
finally:
    # mutter hands the events to its input thread; a session stopped at once
    # takes its virtual devices, and events not yet handled, with it.
    time.sleep(0.3)
    call(RD, session, SESSION, "Stop")
