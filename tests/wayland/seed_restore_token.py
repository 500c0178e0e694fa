#!/usr/bin/python3
"""Test helper: puts a screen-cast restore token for the first monitor into
the session's permission store, so that the desktop's portal starts the next
cast without showing its share dialog, and writes the same token into the
program's config.ini (screenCastRestoreToken in [General], where the program
keeps the token it was last given). Prints the token.

The entry is what xdg-desktop-portal 1.16 itself stores after a dialog
answered with persist_mode 2: table "screencast", id the token, permission
{"": ["yes"]} (a program outside a sandbox has the empty app id), and the
value (suv): the backend's name, its format version and its own data:
  kde:   ("KDE", 1, ay) - a QDataStream of QVariantMap{outputs: [id], windows: []};
         xdg-desktop-portal-kde 5.27 names an output by its position, "0x0" here
  gnome: ("GNOME", 1, (x created, x last used, a(uuv) [(0, 1 = monitor, <s match>)]));
         the match string, "vendor:product:serial", comes from mutter's DisplayConfig
A token is used once: the portal drops it and hands the program a new one.

usage: seed_restore_token.py kde|gnome CONFIG.INI"""
import configparser
import os
import struct
import sys
import time
import uuid

from gi.repository import Gio, GLib

if len(sys.argv) != 3 or sys.argv[1] not in ("kde", "gnome"):
    sys.exit(__doc__)
desktop, config = sys.argv[1], sys.argv[2]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(dest, path, iface, method, params=None):
    return bus.call_sync(dest, path, iface, method, params, None, Gio.DBusCallFlags.NONE, 5000, None)


def qstring(text):  # QDataStream: byte length, then UTF-16BE
    data = text.encode("utf-16-be")
    return struct.pack(">I", len(data)) + data


def qvariant(type_id, payload):  # QDataStream (Qt 5): type, null flag, value
    return struct.pack(">IB", type_id, 0) + payload


if desktop == "kde":
    Q_VARIANT_LIST, Q_STRING, Q_STRING_LIST = 9, 10, 11
    outputs = qvariant(Q_VARIANT_LIST, struct.pack(">I", 1) + qvariant(Q_STRING, qstring("0x0")))
    windows = qvariant(Q_STRING_LIST, struct.pack(">I", 0))
    # QMap: its size, then the entries in key order.
    data = struct.pack(">I", 2) + qstring("outputs") + outputs + qstring("windows") + windows
    value = GLib.Variant("(suv)", ("KDE", 1, GLib.Variant("ay", data)))
else:
    state = call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                 "org.gnome.Mutter.DisplayConfig", "GetCurrentState").unpack()
    if not state[1]:
        sys.exit("seed_restore_token.py: mutter lists no monitor")
    _connector, vendor, product, serial = state[1][0][0]
    now = int(time.time() * 1e6)
    monitor = GLib.Variant("s", "%s:%s:%s" % (vendor, product, serial))
    value = GLib.Variant("(suv)", ("GNOME", 1, GLib.Variant("(xxa(uuv))", (now, now, [(0, 1, monitor)]))))

STORE = ("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
         "org.freedesktop.impl.portal.PermissionStore")
token = str(uuid.uuid4())
call(*STORE, "SetPermission", GLib.Variant("(sbssas)", ("screencast", True, token, "", ["yes"])))
call(*STORE, "SetValue", GLib.Variant("(sbsv)", ("screencast", True, token, value)))

os.makedirs(os.path.dirname(os.path.abspath(config)), exist_ok=True)
ini = configparser.RawConfigParser()
ini.optionxform = str  # keys keep their case
if os.path.exists(config):
    ini.read(config, encoding="utf-8")
if not ini.has_section("General"):
    ini.add_section("General")
ini.set("General", "screenCastRestoreToken", token)
with open(config, "w", encoding="utf-8") as f:
    ini.write(f, space_around_delimiters=False)
print(token)
