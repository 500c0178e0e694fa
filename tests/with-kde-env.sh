#!/usr/bin/env bash
# Runs a command inside a private headless KDE Plasma 5.27 Wayland session, then stops it.
# Usage: VANTOREC_WL_QUADCLIENT=/path/wl-quadclient tests/with-kde-env.sh COMMAND [ARGS...]
#
# The session, each piece waited for before the next:
#   private D-Bus session bus -> PipeWire -> WirePlumber -> kwin_wayland
#   --virtual 1920x1080 (OpenGL through Mesa's llvmpipe) with its Xwayland and
#   its own kglobalaccel -> the quadrants client (fullscreen Wayland window:
#   red, green / blue, orange) -> xdg-desktop-portal-kde -> permission store ->
#   xdg-desktop-portal, with a restore token for the monitor in the store and
#   in the program's config.ini: no share dialog.
#
# kwin 5.27 sends no frames for a cast of a monitor on its virtual backend
# (only its DRM backend, which needs a GPU, does); casts of windows work.
#
# The command runs with the session's environment (WAYLAND_DISPLAY, DISPLAY of
# kwin's Xwayland, DBUS_SESSION_BUS_ADDRESS, XDG_*), and:
#   VANTOREC_WL_DESKTOP      kde
#   VANTOREC_WAYLAND_DIR     the session's folder (pids: its processes' PIDs)
#   VANTOREC_WAYLAND_CONFIG  the program's config.ini under the session's XDG_DATA_HOME
#   VANTOREC_WAYLAND_TOKEN   the restore token written there
# Keys and pointer through KWin itself: wl-kwin-fake-input (tests/wayland/kwin_fake_input.c).
set -euo pipefail

if [ $# -eq 0 ]; then
    sed -n '2,24p' "$0"
    exit 2
fi
NAME=with-kde-env
DESKTOP=kde
source "$(dirname "$0")/wayland/desktop-session.sh"
[ -x "${VANTOREC_WL_QUADCLIENT:-}" ] || fail "VANTOREC_WL_QUADCLIENT must name the built wl-quadclient"
kde_portal=/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
require_tools dbus-daemon pipewire wireplumber kwin_wayland gdbus xdotool /usr/bin/python3 \
    /usr/libexec/xdg-desktop-portal "$kde_portal" /usr/libexec/xdg-permission-store
/usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null || fail "missing python3-gi (run scripts/install-deps.sh)"

session_begin
export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
start_session_bus
start_pipewire

# /usr/bin/kwin_wayland carries the file capability cap_sys_resource; where
# that capability is not in the bounding set (a container) exec fails with
# "Operation not permitted". A copy has no file capabilities.
cp /usr/bin/kwin_wayland "$work/kwin_wayland"
# KWIN_WAYLAND_NO_PERMISSION_CHECKS offers the fake-input protocol (the test's
# keys) to every client. kwin 5.27 starts its Xwayland without a cookie.
KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 "$work/kwin_wayland" --virtual --width 1920 --height 1080 \
    --socket wayland-kde --xwayland --no-lockscreen --no-kactivities >"$work/logs/kwin.log" 2>&1 &
kwin_pid=$!
record kwin_wayland $kwin_pid
wait_until 30 "kwin's Wayland socket" test -S "$XDG_RUNTIME_DIR/wayland-kde"
export WAYLAND_DISPLAY=wayland-kde
wait_until 30 "kwin on the bus" has_bus_name org.kde.KWin
# The GlobalShortcuts portal binds through kglobalaccel, which runs inside kwin.
wait_until 10 "kwin's kglobalaccel" has_bus_name org.kde.kglobalaccel
use_xwayland_of $kwin_pid
wait_until 30 "an X connection to $DISPLAY" timeout 5 xdotool getmouselocation

start_quadclient

# The portal backend is a Qt Wayland client: kwin gives it its screen-cast protocol.
QT_QPA_PLATFORM=wayland "$kde_portal" >"$work/logs/xdg-desktop-portal-kde.log" 2>&1 &
record xdg-desktop-portal-kde $!
wait_until 20 "xdg-desktop-portal-kde" has_bus_name org.freedesktop.impl.portal.desktop.kde
start_portal kde
wait_until 10 "the GlobalShortcuts portal" \
    grep -q "providing portal org.freedesktop.portal.GlobalShortcuts" "$work/logs/portal.log"
seed_restore_token

session_run "$@"
