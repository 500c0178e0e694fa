#!/usr/bin/env bash
# Runs a command inside a private headless Wayland session, then stops it.
# Usage: VANTOREC_XDPW_SHIM=/path/libxdpw_shm_shim.so tests/with-wayland-env.sh COMMAND [ARGS...]
#
# The session, started in this order, each piece waited for before the next:
#   private D-Bus session bus (empty service folder: nothing is started behind
#   our back) -> PipeWire -> WirePlumber -> sway (headless backend, pixman
#   renderer, 1920x1080, its own rootless Xwayland) -> swaybg showing a known
#   picture -> xdg-desktop-portal-wlr -> permission store -> xdg-desktop-portal.
#
# The command runs with the session's environment (WAYLAND_DISPLAY, DISPLAY of
# sway's Xwayland, DBUS_SESSION_BUS_ADDRESS, XDG_*), and with:
#   VANTOREC_WAYLAND_DIR    the session's folder ($VANTOREC_WAYLAND_DIR/pids lists
#                           the PIDs of the session's processes)
#   VANTOREC_WAYLAND_PICTURE the picture on the screen (PNG, 1920x1080, four
#                           quadrants: red, green / blue, orange)
#   VANTOREC_WAYLAND_CHOOSER_LOG  one line per time the portal asked which
#                           screen to share (the "dialog"); create
#                           $VANTOREC_WAYLAND_DIR/refuse to make it refuse.
# VANTOREC_XDPW_SHIM is the test-only preload that xdg-desktop-portal-wlr 0.7
# needs on a compositor without GPU buffers (tests/wayland/xdpw_shm_shim.c).
# With VANTOREC_SHORTCUTS_BACKEND naming the built test backend for the
# GlobalShortcuts portal (tests/wayland/ShortcutsBackend.cpp), it is started
# before the portal, which is told of it through its own .portal file; the
# command then also gets
#   VANTOREC_SHORTCUTS_BOUND  the backend's record of the shortcuts it bound
#   VANTOREC_SHORTCUTS_NAME   its bus name (its test methods are on
#                             /org/vantorec/TestShortcuts)
set -euo pipefail

if [ $# -eq 0 ]; then
    sed -n '2,20p' "$0"
    exit 2
fi
shim=${VANTOREC_XDPW_SHIM:-}
if [ -z "$shim" ] || [ ! -f "$shim" ]; then
    echo "with-wayland-env: VANTOREC_XDPW_SHIM must name the built shim library" >&2
    exit 1
fi
for tool in dbus-daemon pipewire wireplumber sway swaybg swaymsg unshare convert gdbus \
    /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-wlr /usr/libexec/xdg-permission-store; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "with-wayland-env: missing $tool (run scripts/install-deps.sh)" >&2
        exit 1
    fi
done

work=$(mktemp -d /tmp/vantorec-wayland.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
    local rc=$?
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
    # Up to 5 s for all of them, then whatever is left is killed: a
    # compositor left behind would hold its X display for the next session.
    local p tries=0
    while [ $tries -lt 50 ]; do
        local alive=0
        # An exited child stays a zombie until waited for: that counts as gone.
        for p in "${pids[@]}"; do
            [ -r "/proc/$p/stat" ] && [ "$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)" != Z ] && alive=1
        done
        [ $alive -eq 0 ] && break
        sleep 0.1
        tries=$((tries + 1))
    done
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
    # And whatever still runs in sway's user namespace (its Xwayland, the
    # clients it spawned): none may outlive the session and hold its display.
    if [ -n "${sway_ns:-}" ]; then
        local f
        for f in /proc/[0-9]*/ns/user; do
            [ "$(readlink "$f" 2>/dev/null)" = "$sway_ns" ] || continue
            p=${f#/proc/}
            p=${p%%/*}
            echo "killing $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null) (pid $p), left in the session's namespace" >&2
            kill -9 "$p" 2>/dev/null || true
        done
    fi
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    if [ -n "${xdisplay:-}" ]; then
        rm -f "/tmp/.X11-unix/X$xdisplay" "/tmp/.X$xdisplay-lock"
    fi
    if [ $rc -ne 0 ] && [ -d "$work/logs" ]; then
        for f in "$work"/logs/*.log; do
            echo "---- $(basename "$f") (last lines)" >&2
            tail -n 15 "$f" >&2
        done
    fi
    rm -rf "$work"
    exit $rc
}
trap cleanup EXIT INT TERM

# wait_until SECONDS WHAT COMMAND...: polls COMMAND every 50 ms.
# wait_until SECONDS WHAT COMMAND...: polls COMMAND until it succeeds or
# SECONDS have passed on the clock (the time a slow COMMAND takes counts).
wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    while :; do
        if "$@" >/dev/null 2>&1; then
            return 0
        fi
        [ "$SECONDS" -lt "$deadline" ] || break
        sleep 0.05
    done
    echo "with-wayland-env: timed out waiting for $what" >&2
    return 1
}
has_bus_name() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}

export XDG_RUNTIME_DIR=$work/run
export XDG_CONFIG_HOME=$work/config
export XDG_DATA_HOME=$work/data
export XDG_STATE_HOME=$work/state
export XDG_CACHE_HOME=$work/cache
export XDG_CURRENT_DESKTOP=sway # the portal picks the wlr backend by this name
export XDG_SESSION_TYPE=wayland
unset WAYLAND_DISPLAY SWAYSOCK QT_QPA_PLATFORM
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/sway" "$XDG_CONFIG_HOME/xdg-desktop-portal-wlr" \
    "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$work/logs" "$work/dbus-services"
chmod 700 "$XDG_RUNTIME_DIR"

# The known picture, drawn on the whole output by swaybg.
picture=$work/picture.png
convert \( -size 960x540 xc:'#FF0000' -size 960x540 xc:'#00FF00' +append \) \
    \( -size 960x540 xc:'#0000FF' -size 960x540 xc:'#FF8800' +append \) -append \
    -depth 8 "PNG24:$picture"

# The screen chooser the portal runs instead of a dialog: it records each time
# it is asked and picks the only output, or refuses when told to.
chooser_log=$work/chooser.log
: >"$chooser_log"
cat >"$work/chooser.sh" <<EOF
#!/bin/sh
cat >/dev/null
echo "asked" >>"$chooser_log"
[ -e "$work/refuse" ] && exit 1
echo HEADLESS-1
EOF
chmod +x "$work/chooser.sh"
cat >"$XDG_CONFIG_HOME/xdg-desktop-portal-wlr/config" <<EOF
[screencast]
chooser_type=dmenu
chooser_cmd=$work/chooser.sh
max_fps=30
EOF
cat >"$XDG_CONFIG_HOME/sway/config" <<EOF
output HEADLESS-1 mode 1920x1080 position ${VANTOREC_WL_OUTPUT_X:-0} 0
xwayland force
default_border none
focus_follows_mouse no
EOF
cat >"$work/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$XDG_RUNTIME_DIR/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$work/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

dbus-daemon --config-file="$work/session.conf" --nofork --nopidfile >"$work/logs/dbus.log" 2>&1 &
pids+=($!)
wait_until 5 "the session bus" test -S "$XDG_RUNTIME_DIR/bus"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus

pipewire >"$work/logs/pipewire.log" 2>&1 &
pids+=($!)
wait_until 5 "PipeWire" test -S "$XDG_RUNTIME_DIR/pipewire-0"
export PIPEWIRE_REMOTE=pipewire-0
# Without a session manager a screen-cast stream never leaves "paused".
wireplumber >"$work/logs/wireplumber.log" 2>&1 &
pids+=($!)

# sway will not run as root: run it as uid 1000 in a user namespace.
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    unshare --user --map-user=1000 --map-group=1000 -- \
    sway -c "$XDG_CONFIG_HOME/sway/config" >"$work/logs/sway.log" 2>&1 &
sway_pid=$!
pids+=($sway_pid)
wait_until 10 "sway's sockets" sh -c "ls '$XDG_RUNTIME_DIR'/wayland-[0-9] && ls '$XDG_RUNTIME_DIR'/sway-ipc.*.sock"
WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-[0-9] | head -n 1)")
# sway's own user namespace (read once sway is up, so never this script's):
# the cleanup ends whatever is left in it.
sway_ns=$(readlink "/proc/$sway_pid/ns/user" 2>/dev/null || true)
[ "$sway_ns" = "$(readlink /proc/$$/ns/user)" ] && sway_ns=""
SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -n 1)
export WAYLAND_DISPLAY SWAYSOCK
wait_until 10 "output HEADLESS-1" sh -c "swaymsg -t get_outputs | grep -q HEADLESS-1"

swaybg -o HEADLESS-1 -i "$picture" -m stretch >"$work/logs/swaybg.log" 2>&1 &
pids+=($!)

LD_PRELOAD=$shim /usr/libexec/xdg-desktop-portal-wlr -r -l INFO >"$work/logs/xdpw.log" 2>&1 &
pids+=($!)
wait_until 10 "xdg-desktop-portal-wlr" has_bus_name org.freedesktop.impl.portal.desktop.wlr
/usr/libexec/xdg-permission-store -r >"$work/logs/permission-store.log" 2>&1 &
pids+=($!)
wait_until 10 "the permission store" has_bus_name org.freedesktop.impl.portal.PermissionStore

# The portal reads its backends' .portal files from XDG_DESKTOP_PORTAL_DIR when
# set: the installed wlr one (ScreenCast) and the test backend's. Only those:
# xdg-desktop-portal 1.16 takes an interface the desktop's own backend lacks
# from any installed one (GlobalShortcuts from kde.portal, with the KDE
# session's packages installed).
mkdir -p "$work/portals"
cp /usr/share/xdg-desktop-portal/portals/wlr.portal "$work/portals/"
shortcuts=${VANTOREC_SHORTCUTS_BACKEND:-}
if [ -n "$shortcuts" ]; then
    shortcuts_name=org.vantorec.TestShortcutsPortal
    cat >"$work/portals/vantorec-test-shortcuts.portal" <<EOF
[portal]
DBusName=$shortcuts_name
Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;
UseIn=sway
EOF
    : >"$work/shortcuts-bound.txt"
    "$shortcuts" "$shortcuts_name" "$work/shortcuts-bound.txt" >"$work/logs/shortcuts-backend.log" 2>&1 &
    pids+=($!)
    wait_until 10 "the shortcuts backend" has_bus_name "$shortcuts_name"
    export VANTOREC_SHORTCUTS_BOUND=$work/shortcuts-bound.txt VANTOREC_SHORTCUTS_NAME=$shortcuts_name
fi
XDG_DESKTOP_PORTAL_DIR=$work/portals /usr/libexec/xdg-desktop-portal -r -v >"$work/logs/portal.log" 2>&1 &
pids+=($!)
wait_until 10 "xdg-desktop-portal" has_bus_name org.freedesktop.portal.Desktop
wait_until 10 "the ScreenCast portal" grep -q "providing portal org.freedesktop.portal.ScreenCast" "$work/logs/portal.log"
if [ -n "$shortcuts" ]; then
    wait_until 10 "the GlobalShortcuts portal" \
        grep -q "providing portal org.freedesktop.portal.GlobalShortcuts" "$work/logs/portal.log"
fi

# sway's Xwayland: the X server in sway's user namespace (it is forked twice,
# so its parent is not sway); its display is its first argument.
xwayland_pid() {
    local pid
    for pid in $(pgrep -x Xwayland); do
        if [ "$(readlink "/proc/$pid/ns/user")" = "$(readlink "/proc/$sway_pid/ns/user")" ]; then
            echo "$pid"
            return 0
        fi
    done
    return 1
}
wait_until 10 "sway's Xwayland" xwayland_pid
xwayland=$(xwayland_pid)
pids+=($xwayland)
xdisplay=$(tr '\0' '\n' <"/proc/$xwayland/cmdline" | sed -n 's/^:\([0-9]\+\)$/\1/p' | head -n 1)
wait_until 10 "the Xwayland socket" test -S "/tmp/.X11-unix/X$xdisplay"
export DISPLAY=:$xdisplay

# PIDs of the session's pieces, one a line (the benchmark reads their CPU time).
printf '%s\n' "${pids[@]}" >"$work/pids"
export VANTOREC_WAYLAND_DIR=$work
export VANTOREC_WAYLAND_PICTURE=$picture
export VANTOREC_WAYLAND_CHOOSER_LOG=$chooser_log
echo "wayland session: WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=$DISPLAY bus=$DBUS_SESSION_BUS_ADDRESS"
set +e
"$@"
rc=$?
set -e
exit $rc
