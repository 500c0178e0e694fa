#!/usr/bin/env bash
# An hours-long recording through the real program: full screen 1920x1080 at
# 30 fps with the microphone and the system sound on, on a private X server
# and sound server (tests/with-test-env.sh). The sync test's markers beep into
# the system sound and flash on the screen, a band of the screen moves all the
# time, and a quiet tone goes into the microphone.
#
# Usage: bench/long_run.sh BUILD_DIR [MINUTES] [KEEP_DIR]
#   MINUTES   recorded minutes (default 120)
#   KEEP_DIR  where the recording and the figures stay (default: a new folder
#             under /tmp)
# Environment: LONG_RUN_SECONDS records that many seconds instead of MINUTES;
# LONG_RUN_SCREEN=WxH records a screen of that size (tests/on-screen.sh), e.g.
# LONG_RUN_SCREEN=3840x2160 LONG_RUN_SECONDS=30 for 4K through the program.
#
# Prints the program's RSS every minute (it must stay flat), the time from the
# stop key to the finished file, and then, from the file: frames missing and
# the A/V offset of the markers in the first and the last ten minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${VANTOREC_PULSE_PID:-}" ]; then
    exec "$root/tests/with-test-env.sh" "$0" "$@"
fi
if [ -n "${LONG_RUN_SCREEN:-}" ] && [ -z "${LONG_RUN_ON_SCREEN:-}" ]; then
    export LONG_RUN_ON_SCREEN=1
    exec "$root/tests/on-screen.sh" "$LONG_RUN_SCREEN" "$0" "$@"
fi
build=$(cd "${1:?usage: long_run.sh BUILD_DIR [MINUTES] [KEEP_DIR]}" && pwd)
minutes=${2:-120}
duration=${LONG_RUN_SECONDS:-$((minutes * 60))}
keep=${3:-$(mktemp -d /tmp/vantorec-longrun.XXXXXX)}
mkdir -p "$keep/videos"
keep=$(cd "$keep" && pwd)
tool=$keep/long_run_tool
# shellcheck disable=SC2046
g++ -std=c++17 -O2 -fPIC -I"$root" $(pkg-config --cflags Qt5Core x11 libpulse-simple) \
    "$root/bench/long_run_tool.cpp" -o "$tool" $(pkg-config --libs Qt5Core x11 libpulse-simple) -lpthread

# shellcheck source=bench/program_setup.sh
. "$root/bench/program_setup.sh"
write_program_config "$keep/videos"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# A quiet 440 Hz tone into the microphone (well under the beeps' onset level).
ffmpeg -v error -re -f lavfi -i "sine=frequency=440:sample_rate=44100" -af volume=0.05 \
    -f pulse -device micsrc "long run mic" &
pids+=($!)

"$build/Vantorec" >"$keep/program.out" 2>&1 &
program=$!
pids+=($program)

# The main window, then "全屏录制" (the first of the mode buttons, centred in
# the band below the title bar), then the start key.
wait_for_main_window "$program"
# Out of the way of the markers' square at (100, 100) and the moving band.
xdotool windowmove "$win" 250 600
sleep 0.5
choose_full_screen
xdotool mousemove 960 1070
xdotool key ctrl+F8
for _ in $(seq 200); do
    grep -q onStarted "$log" && break
    sleep 0.1
done
grep -q onStarted "$log" || { echo "the recording did not start" >&2; exit 1; }
echo "recording started $(date -u +%H:%M:%S), $duration s"

"$tool" markers "$duration" spk >"$keep/markers.out" 2>&1 &
markers=$!
pids+=($markers)

: >"$keep/rss.txt"
end=$((SECONDS + duration))
while [ $SECONDS -lt $end ]; do
    left=$((end - SECONDS))
    sleep $((left < 60 ? left : 60))
    rss=$(awk '/VmRSS/ {print $2}' /proc/$program/status)
    echo "$((SECONDS / 60)) min: RSS $((rss / 1024)) MB load $(cut -d" " -f1 /proc/loadavg)" | tee -a "$keep/rss.txt"
done
wait "$markers" || true
cat "$keep/markers.out"

stop_at=$(date +%s.%N)
xdotool key ctrl+F12
# The window is back at once; the file is finished in the background.
until grep -q "recording finished in ms:" "$log"; do sleep 0.05; done
done_at=$(date +%s.%N)
echo "stop key to finished file: $(echo "$done_at - $stop_at" | bc) s"
grep "recording finished in ms:\|putting the finished file\|video frames written" "$log" | tail -3
awk '{print $4}' "$keep/rss.txt" | sort -n | sed -n '1p;$p' | tr '\n' ' ' | awk '{print "RSS min " $1 " MB, max " $2 " MB"}'

file=$(ls "$keep/videos"/*.mp4 | head -1)
ls -l "$file"
"$tool" analyse "$file" 30 600
cp "$log" "$keep/vanlog.txt"
