#!/usr/bin/env bash
# Runs a command against a private X server and a private PulseAudio server,
# then stops them. Usage: tests/with-test-env.sh COMMAND [ARGS...]
#
# DISPLAY is a bare X server. VANTOREC_DESKTOP_DISPLAY is a second one with a
# window manager and a system tray (tests/on-desktop.sh runs a command there).
#
# The sound server offers: null sinks "spk" (default, "Speakers") and "spk2"
# ("Speakers 2"), a null sink "micsrc" whose monitor feeds the virtual
# microphone source "mic" (default, "Microphone"), and a second virtual
# microphone "mic2" fed by "micsrc2". Play into "micsrc"/"micsrc2" to speak
# into the microphones. Every sink is kept awake by a silent low-latency
# stream, so monitors deliver data at once.
set -euo pipefail

work=$(mktemp -d /tmp/vantorec-env.XXXXXX)
pids=()
cleanup() {
    local rc=$?
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
    exit $rc
}
trap cleanup EXIT INT TERM

# Starts an X server on the first free display from :80 upwards and sets
# $display to its number.
display=80
start_x() {
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    Xvfb ":$display" -screen 0 1920x1080x24 -noreset -nolisten tcp >"$work/xvfb$display.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$display" ] && break
        sleep 0.1
    done
    if [ ! -e "/tmp/.X11-unix/X$display" ]; then
        echo "private X server :$display did not start:" >&2
        cat "$work/xvfb$display.log" >&2
        exit 1
    fi
}

# The bare X server most tests run on.
start_x
export DISPLAY=":$display"
# The X11 tests run as in an X11 session even when started from a Wayland desktop.
unset WAYLAND_DISPLAY
export XDG_SESSION_TYPE=x11

# A desktop on a second X server: a window manager (openbox) and a system
# tray (trayer), for the window tests run through tests/on-desktop.sh.
display=$((display + 1))
start_x
export VANTOREC_DESKTOP_DISPLAY=":$display"
DISPLAY=$VANTOREC_DESKTOP_DISPLAY openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
DISPLAY=$VANTOREC_DESKTOP_DISPLAY trayer --edge bottom --align right --widthtype request --height 28 \
    --SetDockType true --SetPartialStrut true --transparent false --tint 0x212332 >"$work/trayer.log" 2>&1 &
pids+=($!)
desktop_ready() {
    local root tree
    root=$(DISPLAY=$VANTOREC_DESKTOP_DISPLAY xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null || true)
    tree=$(DISPLAY=$VANTOREC_DESKTOP_DISPLAY xwininfo -root -tree 2>/dev/null || true)
    [[ $root == *"window id"* && $tree == *'"trayer"'* ]]
}
for _ in $(seq 100); do
    desktop_ready && break
    sleep 0.1
done
if ! desktop_ready; then
    echo "window manager or tray did not start on $VANTOREC_DESKTOP_DISPLAY:" >&2
    cat "$work/openbox.log" "$work/trayer.log" >&2
    exit 1
fi

# Private sound server with its own runtime folder.
export XDG_RUNTIME_DIR="$work/run"
export PULSE_RUNTIME_PATH="$work/run/pulse"
export HOME="$work/home"
mkdir -p "$XDG_RUNTIME_DIR" "$PULSE_RUNTIME_PATH" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
cat >"$work/default.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse.sock
load-module module-null-sink sink_name=spk sink_properties=device.description=Speakers
load-module module-null-sink sink_name=spk2 sink_properties=device.description=Speakers_2
load-module module-null-sink sink_name=micsrc sink_properties=device.description=Mic_Source
load-module module-null-sink sink_name=micsrc2 sink_properties=device.description=Mic_Source_2
load-module module-remap-source source_name=mic master=micsrc.monitor source_properties=device.description=Microphone
load-module module-remap-source source_name=mic2 master=micsrc2.monitor source_properties=device.description=Microphone_2
set-default-sink spk
set-default-source mic
PA
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=no \
    -F "$work/default.pa" >"$work/pulse.log" 2>&1 &
pulse_pid=$!
pids+=($pulse_pid)
export PULSE_SERVER="unix:$work/pulse.sock"
export VANTOREC_PULSE_PID=$pulse_pid
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
    echo "private PulseAudio did not start:" >&2
    cat "$work/pulse.log" >&2
    exit 1
fi
for sink in spk spk2 micsrc micsrc2; do
    pacat --playback --raw --latency-msec=10 -d "$sink" </dev/zero >/dev/null 2>&1 &
    pids+=($!)
done
sleep 3

# Every server and tool a test may need is here now: a test that finds one
# missing fails instead of skipping (tests/TestTools.h).
export VANTOREC_REQUIRE_ALL=1

echo "test environment: DISPLAY=$DISPLAY (desktop: $VANTOREC_DESKTOP_DISPLAY) PULSE_SERVER=$PULSE_SERVER"
set +e
"$@"
rc=$?
set -e
exit $rc
