#!/usr/bin/env bash
# Runs a command against a private X server and a private PulseAudio server,
# then stops both. Usage: tests/with-test-env.sh COMMAND [ARGS...]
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

# X server on the first free display from :80 upwards.
display=80
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1920x1080x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done
export DISPLAY=":$display"
# The X11 tests run as in an X11 session even when started from a Wayland desktop.
unset WAYLAND_DISPLAY
export XDG_SESSION_TYPE=x11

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

echo "test environment: DISPLAY=$DISPLAY PULSE_SERVER=$PULSE_SERVER"
set +e
"$@"
rc=$?
set -e
exit $rc
