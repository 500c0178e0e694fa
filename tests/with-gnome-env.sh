#!/usr/bin/env bash
# Runs a command inside a private headless GNOME 43 Wayland session, then stops it.
# Usage: VANTOREC_WL_QUADCLIENT=/path/wl-quadclient tests/with-gnome-env.sh COMMAND [ARGS...]
#
# The session, each piece waited for before the next:
#   private D-Bus session bus and a stand-in system bus -> PipeWire ->
#   WirePlumber -> gnome-shell --headless with a 1920x1080 virtual monitor
#   (software rendering) and its Xwayland -> the quadrants client (fullscreen
#   Wayland window: red, green / blue, orange) -> xdg-desktop-portal-gnome ->
#   permission store -> xdg-desktop-portal, with a restore token for the
#   monitor in the store and in the program's config.ini: no share dialog.
#
# The command runs with the session's environment (WAYLAND_DISPLAY, DISPLAY
# and XAUTHORITY of mutter's Xwayland, DBUS_SESSION_BUS_ADDRESS, XDG_*), and:
#   VANTOREC_WL_DESKTOP      gnome
#   VANTOREC_WAYLAND_DIR     the session's folder (pids: its processes' PIDs)
#   VANTOREC_WAYLAND_CONFIG  the program's config.ini under the session's XDG_DATA_HOME
#   VANTOREC_WAYLAND_TOKEN   the restore token written there
# Pointer and keys: tests/wayland/mutter_input.py (mutter's RemoteDesktop API).
set -euo pipefail

if [ $# -eq 0 ]; then
    sed -n '2,20p' "$0"
    exit 2
fi
NAME=with-gnome-env
DESKTOP=gnome
source "$(dirname "$0")/wayland/desktop-session.sh"
[ -x "${VANTOREC_WL_QUADCLIENT:-}" ] || fail "VANTOREC_WL_QUADCLIENT must name the built wl-quadclient"
require_tools dbus-daemon pipewire wireplumber gnome-shell gdbus xdotool unshare /usr/bin/python3 \
    /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gnome /usr/libexec/xdg-permission-store
/usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null || fail "missing python3-gi (run scripts/install-deps.sh)"

session_begin
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
# GSettings in memory: no dconf service on this bus, nothing written to disk.
export GSETTINGS_BACKEND=memory
start_session_bus
start_system_bus
start_pipewire

# gnome-shell 43 talks to logind when /run/systemd/seats exists, even with no
# system bus answering, and its start-up then dies ("JS ERROR:
# Gio.IOErrorEnum: Could not connect" in loginManager.js). A private mount
# namespace hides /run/systemd from it, so it takes its path without systemd.
# (unshare and sh exec: the recorded PID is gnome-shell's.)
launcher=()
if [ -d /run/systemd ]; then
    [ "$(id -u)" -eq 0 ] || fail "/run/systemd exists: gnome-shell needs it hidden, which needs root here"
    launcher=(unshare --mount --propagation private -- sh -c 'mount -t tmpfs -o size=64k tmpfs /run/systemd && exec "$0" "$@"')
fi
# Under load, now and then mutter's Xwayland never answers its first client
# (both sit idle, each waiting on the other): xdotool's connection hangs.
# That gnome-shell is stopped and another started, up to three times.
start_shell() {
    "${launcher[@]}" gnome-shell --headless --virtual-monitor 1920x1080 --wayland --wayland-display wayland-1 \
        >>"$work/logs/gnome-shell.log" 2>&1 &
    shell_pid=$!
    record gnome-shell $shell_pid
    try_until 60 "gnome-shell's Wayland socket" test -S "$XDG_RUNTIME_DIR/wayland-1" || return 1
    export WAYLAND_DISPLAY=wayland-1
    try_until 60 "mutter's ScreenCast API" has_bus_name org.gnome.Mutter.ScreenCast || return 1
    try_until 30 "mutter's RemoteDesktop API" has_bus_name org.gnome.Mutter.RemoteDesktop || return 1
    try_until 30 "the compositor's Xwayland" xwayland_of $shell_pid || return 1
    local xpid xdisplay
    read -r xpid xdisplay < <(xwayland_of $shell_pid)
    late+=("$xpid")
    export DISPLAY=:$xdisplay
    # mutter gives its Xwayland a cookie of its own.
    try_until 10 "Xwayland's Xauthority" sh -c "ls '$XDG_RUNTIME_DIR'/.mutter-Xwaylandauth.*" || return 1
    XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* | head -n 1)
    export XAUTHORITY
    try_until 20 "an X connection to $DISPLAY" timeout 5 xdotool getmouselocation
}

stop_shell() {
    local p
    for p in $(pgrep -P "$shell_pid" 2>/dev/null) "$shell_pid"; do kill -9 "$p" 2>/dev/null || true; done
    wait "$shell_pid" 2>/dev/null || true
    rm -f "$XDG_RUNTIME_DIR"/wayland-1 "$XDG_RUNTIME_DIR"/wayland-1.lock "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.*
}

for attempt in 1 2 3; do
    start_shell && break
    [ $attempt -lt 3 ] || fail "gnome-shell did not come up in three starts (logs in $work/logs)"
    echo "$NAME: gnome-shell (start $attempt) did not come up; stopped, starting again" >&2
    stop_shell
done

start_quadclient
# gnome-shell starts in the overview; Escape leaves it, so that the
# fullscreen client is what the monitor shows.
sleep 1
"$here/mutter_input.py" key Escape || fail "could not leave the overview through mutter's RemoteDesktop API"

# The portal backend's dialogs are GTK 4 windows on the compositor; no GPU: cairo.
GSK_RENDERER=cairo GDK_BACKEND=wayland /usr/libexec/xdg-desktop-portal-gnome -r -v \
    >"$work/logs/xdg-desktop-portal-gnome.log" 2>&1 &
record xdg-desktop-portal-gnome $!
wait_until 20 "xdg-desktop-portal-gnome" has_bus_name org.freedesktop.impl.portal.desktop.gnome
start_portal gnome gtk gnome-shell
seed_restore_token

session_run "$@"
