#!/usr/bin/env bash
# Screen grabbers compared: CPU per recorded second at 1920x1080, 30 fps, of
# the engine reading the screen through the ScreenCast portal and PipeWire (a
# headless Wayland session, tests/with-wayland-env.sh) against the same engine
# with the X11 grabber (a private Xvfb), both recording the same moving
# picture (vantorec_record_driver --animate, every frame different), runs
# alternating.
#
# Usage: bench/wayland_bench.sh BUILD_DIR [SECONDS] [RUNS]
#   BUILD_DIR  the CMake build folder (needs bench/vantorec_record_driver and
#              tests/wayland/libxdpw_shm_shim.so)
#   SECONDS    recorded seconds per run (default 30)
#   RUNS       runs per grabber (default 2)
#
# Prints per run the recorder's CPU seconds per recorded second, and apart the
# CPU per second of the display side: the X server for X11; for Wayland the
# compositor, Xwayland (which draws the picture there), the portal backend and
# PipeWire together.
set -euo pipefail

build=$(cd "${1:?usage: wayland_bench.sh BUILD_DIR [SECONDS] [RUNS]}" && pwd)
seconds=${2:-30}
runs=${3:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
driver=$build/bench/vantorec_record_driver
shim=$build/tests/wayland/libxdpw_shm_shim.so
for f in "$driver" "$shim"; do
    [ -e "$f" ] || { echo "missing $f (cmake --build $build --target vantorec_record_driver xdpw_shm_shim)" >&2; exit 1; }
done
clk=$(getconf CLK_TCK)
export BENCH_DRIVER=$driver BENCH_SECONDS=$seconds BENCH_CLK=$clk

# cpu_of PID...: CPU seconds so far of the processes and their threads.
cpu_of='cpu_of() { local t=0 p; for p in "$@"; do [ -r /proc/$p/stat ] && t=$((t + $(awk "{print \$14 + \$15}" /proc/$p/stat))); done; echo $t; }'
export cpu_of

# One recording in the current session; prints "grabber cpu/s display-cpu/s frames".
one_run='
    eval "$cpu_of"
    name=$1; shift
    out=$(mktemp -u /tmp/vantorec-wlbench.XXXXXX).mp4
    d0=$(cpu_of "$@")
    /usr/bin/time -f "%U %S" -o "$out.time" "$BENCH_DRIVER" --out "$out" --seconds "$BENCH_SECONDS" --fps 30 \
        --size 1920x1080 >"$out.log" 2>&1
    d1=$(cpu_of "$@")
    read -r user sys <"$out.time"
    running=$(sed -n "s/^running_s=//p" "$out.log")
    frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$out")
    awk -v n="$name" -v u="$user" -v s="$sys" -v r="$running" -v d=$((d1 - d0)) -v c="$BENCH_CLK" -v f="$frames" \
        "BEGIN { printf \"%-8s cpu/s %.3f  display side cpu/s %.3f  frames %d/%.0f\n\", n, (u + s) / r, d / c / r, f, r * 30 }"
    rm -f "$out" "$out.time" "$out.log"
'
export one_run

x11_runs() {
    local dnum=93 pids=()
    while [ -e "/tmp/.X11-unix/X$dnum" ]; do dnum=$((dnum + 1)); done
    Xvfb ":$dnum" -screen 0 1920x1080x24 -noreset -nolisten tcp >/dev/null 2>&1 &
    local xpid=$!
    pids+=($xpid)
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$dnum" ] && break; sleep 0.1; done
    (
        export DISPLAY=:$dnum QT_QPA_PLATFORM=xcb XDG_SESSION_TYPE=x11
        unset WAYLAND_DISPLAY
        "$driver" --animate >/dev/null 2>&1 &
        apid=$!
        sleep 2
        bash -c "$one_run" _ x11 "$xpid"
        kill "$apid"
    )
    kill "${pids[@]}"
    wait "${pids[@]}" 2>/dev/null || true
}

wayland_runs() {
    VANTOREC_XDPW_SHIM=$shim "$root/tests/with-wayland-env.sh" bash -c '
        export QT_QPA_PLATFORM=xcb
        "$BENCH_DRIVER" --animate >/dev/null 2>&1 &
        apid=$!
        sleep 2
        bash -c "$one_run" _ portal $(cat "$VANTOREC_WAYLAND_DIR/pids")
        kill $apid
    ' | grep -E "^portal"
}

echo "recording ${seconds}s at 1920x1080 30 fps per run; $(nproc) cores"
results=$(for ((i = 0; i < runs; i++)); do
    wayland_runs
    x11_runs
done)
echo "$results"
echo "$results" | awk '{ cpu[$1] += $3; side[$1] += $7; n[$1]++ }
    END {
        p = cpu["portal"] / n["portal"]; x = cpu["x11"] / n["x11"]
        printf "mean: portal %.3f cpu/s (display side %.3f), x11 %.3f cpu/s (display side %.3f), recorder ratio %.2f\n",
            p, side["portal"] / n["portal"], x, side["x11"] / n["x11"], p / x
    }'
