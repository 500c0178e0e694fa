# Shared by tests/with-gnome-env.sh and tests/with-kde-env.sh (sourced, not
# run): a private headless desktop session around one command. The caller sets
# NAME (for messages), DESKTOP (gnome or kde) and XDG_CURRENT_DESKTOP, then
# calls session_begin, starts its compositor and backend with these helpers,
# and ends with session_run "$@".
#
# Every process is started here in the background and its PID recorded; the
# exit trap stops them by PID, newest first, and the compositor's children
# (its Xwayland, which it may not take down itself) after it.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
pids=()
names=()
late=()

fail() {
    echo "$NAME: $*" >&2
    exit 1
}

require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || fail "missing $tool (run scripts/install-deps.sh)"
    done
}

# record NAME PID: one more process of the session.
record() {
    names+=("$1")
    pids+=("$2")
}

alive() {
    [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]
}

session_cleanup() {
    local rc=$?
    local i p n
    # The compositor's children, taken before it goes: they are reparented then.
    for p in "${pids[@]}"; do
        for n in $(pgrep -P "$p" 2>/dev/null); do late+=("$n"); done
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
    for ((i = 0; i < 50; i++)); do
        n=0
        for p in "${pids[@]}"; do alive "$p" && n=1; done
        [ $n = 0 ] && break
        sleep 0.1
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        if alive "${pids[$i]}"; then
            echo "$NAME: ${names[$i]} (${pids[$i]}) did not stop, killed" >&2
            kill -9 "${pids[$i]}" 2>/dev/null || true
        fi
    done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    if [ ${#late[@]} -gt 0 ]; then
        sleep 0.3
        for p in "${late[@]}"; do alive "$p" && kill "$p" 2>/dev/null || true; done
        sleep 0.5
        for p in "${late[@]}"; do alive "$p" && kill -9 "$p" 2>/dev/null || true; done
    fi
    # X displays whose lock names one of our processes, now gone: mutter
    # leaves the lock and socket of its Xwayland's displays behind on SIGTERM.
    local lock owner display
    for lock in /tmp/.X*-lock; do
        [ -f "$lock" ] || continue
        owner=$(tr -dc '0-9' <"$lock")
        [ -n "$owner" ] || continue
        for p in "${pids[@]}" "${late[@]}"; do
            if [ "$p" = "$owner" ] && ! alive "$p"; then
                display=${lock#/tmp/.X}
                display=${display%-lock}
                rm -f "$lock" "/tmp/.X11-unix/X$display"
            fi
        done
    done
    if [ $rc -ne 0 ] && [ -d "$work/logs" ]; then
        for f in "$work"/logs/*.log; do
            echo "---- $(basename "$f") (last lines)" >&2
            tail -n 15 "$f" >&2
        done
    fi
    rm -rf "$work"
    exit $rc
}

# try_until SECONDS WHAT COMMAND...: polls COMMAND every 100 ms until it
# succeeds (0) or SECONDS have passed on the clock (1). Each wait is named as
# it starts, so a session that hangs shows where. A COMMAND that talks to a
# piece of the session bounds its own time (timeout); the wait counts the
# time such a call takes, so a piece that never answers ends it on time.
try_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    echo "$NAME: waiting for $what" >&2
    while :; do
        if "$@" >/dev/null 2>&1; then
            return 0
        fi
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# wait_until SECONDS WHAT COMMAND...: try_until, failing the session with WHAT
# named when COMMAND never succeeds.
wait_until() {
    try_until "$@" || fail "timed out after ${1}s waiting for $2 (logs in $work/logs)"
}

has_bus_name() {
    timeout 5 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

# Private folders and a private HOME for every piece of the session, so that
# nothing (dconf, kglobalshortcutsrc, the permission store) lands in the real ones.
session_begin() {
    work=$(mktemp -d "/tmp/vantorec-$DESKTOP.XXXXXX")
    chmod 755 "$work"
    trap session_cleanup EXIT INT TERM
    export XDG_RUNTIME_DIR=$work/run
    # VANTOREC_SESSION_CONFIG: a configuration folder kept from one session
    # to the next (a second login); a fresh one otherwise.
    export XDG_CONFIG_HOME=${VANTOREC_SESSION_CONFIG:-$work/config}
    export XDG_DATA_HOME=$work/data
    export XDG_STATE_HOME=$work/state
    export XDG_CACHE_HOME=$work/cache
    export HOME=$work/home
    export XDG_SESSION_TYPE=wayland
    unset WAYLAND_DISPLAY DISPLAY XAUTHORITY SWAYSOCK QT_QPA_PLATFORM DBUS_SYSTEM_BUS_ADDRESS
    mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" \
        "$HOME" "$work/logs" "$work/dbus-services" "$work/portals"
    chmod 700 "$XDG_RUNTIME_DIR"
}

# bus_config TYPE SOCKET: a bus with an empty service folder, so nothing is
# bus-activated behind our back (no stock kglobalaccel, no document portal).
bus_config() {
    cat <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$1</type>
  <listen>unix:path=$2</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$work/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
}

start_session_bus() {
    bus_config session "$XDG_RUNTIME_DIR/bus" >"$work/session.conf"
    dbus-daemon --config-file="$work/session.conf" --nofork --nopidfile >"$work/logs/dbus.log" 2>&1 &
    record dbus-daemon $!
    wait_until 5 "the session bus" test -S "$XDG_RUNTIME_DIR/bus"
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
}

# A stand-in for the system bus, which this machine does not run: what looks
# for logind, UPower or NetworkManager finds nobody instead of failing to connect.
start_system_bus() {
    bus_config system "$XDG_RUNTIME_DIR/system_bus_socket" >"$work/system.conf"
    dbus-daemon --config-file="$work/system.conf" --nofork --nopidfile >"$work/logs/dbus-system.log" 2>&1 &
    record dbus-system $!
    wait_until 5 "the stand-in system bus" test -S "$XDG_RUNTIME_DIR/system_bus_socket"
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/system_bus_socket
}

start_pipewire() {
    pipewire >"$work/logs/pipewire.log" 2>&1 &
    record pipewire $!
    wait_until 5 "PipeWire" test -S "$XDG_RUNTIME_DIR/pipewire-0"
    export PIPEWIRE_REMOTE=pipewire-0
    # Without a session manager a screen-cast stream never leaves "paused".
    wireplumber >"$work/logs/wireplumber.log" 2>&1 &
    record wireplumber $!
}

# xwayland_of PID: "XPID DISPLAY" of the Xwayland the compositor PID started.
# The display comes from its command line: a stale socket file of an earlier
# session may still lie in /tmp/.X11-unix.
xwayland_of() {
    local p d
    for p in $(pgrep -P "$1" -x Xwayland); do
        d=$(tr '\0' '\n' <"/proc/$p/cmdline" | sed -n 's/^:\([0-9]\+\)$/\1/p' | head -n 1)
        if [ -n "$d" ] && [ -S "/tmp/.X11-unix/X$d" ]; then
            echo "$p $d"
            return 0
        fi
    done
    return 1
}

# use_xwayland_of PID: waits for the compositor's Xwayland and exports DISPLAY.
use_xwayland_of() {
    wait_until 30 "the compositor's Xwayland" xwayland_of "$1"
    local xpid xdisplay
    read -r xpid xdisplay < <(xwayland_of "$1")
    late+=("$xpid")
    export DISPLAY=:$xdisplay
}

# The known picture: a fullscreen Wayland client showing four quadrants.
start_quadclient() {
    "$VANTOREC_WL_QUADCLIENT" 10 >"$work/logs/quadclient.log" 2>&1 &
    record quadclient $!
    wait_until 15 "the quadrants client's first fullscreen picture" grep -q "^ready" "$work/logs/quadclient.log"
}

# start_portal PORTAL...: the permission store, then the portal frontend,
# which sees only the named .portal files: xdg-desktop-portal 1.16 otherwise
# takes an interface the desktop's own backend lacks from any installed one
# (GNOME would get GlobalShortcuts from kde.portal).
start_portal() {
    local p
    for p in "$@"; do
        cp "/usr/share/xdg-desktop-portal/portals/$p.portal" "$work/portals/" ||
            fail "no $p.portal (run scripts/install-deps.sh)"
    done
    /usr/libexec/xdg-permission-store -r >"$work/logs/permission-store.log" 2>&1 &
    record permission-store $!
    wait_until 10 "the permission store" has_bus_name org.freedesktop.impl.portal.PermissionStore
    XDG_DESKTOP_PORTAL_DIR=$work/portals /usr/libexec/xdg-desktop-portal -r -v >"$work/logs/portal.log" 2>&1 &
    record xdg-desktop-portal $!
    wait_until 10 "xdg-desktop-portal" has_bus_name org.freedesktop.portal.Desktop
    wait_until 20 "the ScreenCast portal" \
        grep -q "providing portal org.freedesktop.portal.ScreenCast" "$work/logs/portal.log"
}

# A restore token in the permission store and in the program's config.ini, so
# that the first start of a cast shows no share dialog.
seed_restore_token() {
    VANTOREC_WAYLAND_CONFIG=$XDG_DATA_HOME/Vantorec/config/config.ini
    VANTOREC_WAYLAND_TOKEN=$("$here/seed_restore_token.py" "$DESKTOP" "$VANTOREC_WAYLAND_CONFIG" \
        2>"$work/logs/seed.log") || fail "could not seed a restore token: $(cat "$work/logs/seed.log")"
    export VANTOREC_WAYLAND_CONFIG VANTOREC_WAYLAND_TOKEN
}

# Runs the command with the session's environment; its exit status is ours.
session_run() {
    local p
    : >"$work/pids"
    for p in "${pids[@]}" "${late[@]}"; do echo "$p" >>"$work/pids"; done
    export VANTOREC_WAYLAND_DIR=$work VANTOREC_WL_DESKTOP=$DESKTOP
    echo "$NAME: WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=$DISPLAY bus=$DBUS_SESSION_BUS_ADDRESS"
    set +e
    "$@"
    local rc=$?
    set -e
    exit $rc
}
