#!/usr/bin/env bash
# Runs a command on a private X server of a given shape, then stops it.
# Usage: tests/on-screen.sh SHAPE COMMAND [ARGS...]
#   SHAPE  WxH    one screen of that size (Xvfb), e.g. 3840x2160 or 1920x1200
#          dual   two monitors on Xorg with the dummy driver: DUMMY0 1920x1080
#                 at 0,0 and DUMMY1 1280x1024 at 1920,0, the primary
# With VANTOREC_SCREEN_WM=1 a window manager (openbox) runs there too.
# Meant to run inside tests/with-test-env.sh (the sound server comes from there).
set -euo pipefail
shape="$1"
shift
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d /tmp/vantorec-screen.XXXXXX)
pids=()
cleanup() {
    local rc=$?
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
    exit $rc
}
trap cleanup EXIT INT TERM

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
if [ "$shape" = dual ]; then
    Xorg ":$display" -config "$here/x11/xorg-dummy.conf" -noreset -nolisten tcp \
        -logfile "$work/xorg.log" >"$work/xorg.out" 2>&1 &
else
    Xvfb ":$display" -screen 0 "${shape}x24" -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
fi
pids+=($!)
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done
if [ ! -e "/tmp/.X11-unix/X$display" ]; then
    echo "private X server :$display ($shape) did not start:" >&2
    cat "$work"/*.log "$work"/*.out >&2 2>/dev/null || true
    exit 1
fi
export DISPLAY=":$display"
if [ "$shape" = dual ]; then
    xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0
    # cvt 1280 1024 60
    mode=1280x1024_60.00
    xrandr --newmode "$mode" 109.00 1280 1368 1496 1712 1024 1027 1034 1063 -hsync +vsync
    xrandr --addmode DUMMY1 "$mode"
    xrandr --output DUMMY1 --mode "$mode" --pos 1920x0 --primary
    # Until a probe runs, clients reading the current state see DUMMY1 as
    # disconnected and Qt lists one screen.
    xrandr -q >/dev/null
fi
if [ "${VANTOREC_SCREEN_WM:-0}" = 1 ]; then
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
fi
export VANTOREC_SCREEN_SHAPE="$shape"
set +e
"$@"
rc=$?
set -e
exit $rc
