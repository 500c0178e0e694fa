#!/usr/bin/env bash
# Whether a finished recording gives its memory back: the real program makes
# N short full-screen recordings one after the other through its keys, on the
# private X server and sound server of tests/with-test-env.sh, and the RSS is
# printed idle (window shown) and after each recording is saved, with its
# anonymous and file-backed parts. Libraries the first recording loads
# (x264, libavfilter) stay mapped; the rest must come back.
#
# Usage: bench/repeat_rss.sh BUILD_DIR [N] [SECONDS]   (default 10 recordings of 6 s)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${VANTOREC_PULSE_PID:-}" ]; then
    exec "$root/tests/with-test-env.sh" "$0" "$@"
fi
build=$(cd "${1:?usage: repeat_rss.sh BUILD_DIR [N] [SECONDS]}" && pwd)
count=${2:-10}
seconds=${3:-6}
keep=$(mktemp -d /tmp/vantorec-repeat.XXXXXX)

# shellcheck source=bench/program_setup.sh
. "$root/bench/program_setup.sh"
write_program_config "$keep"

"$build/Vantorec" >"$keep/program.out" 2>&1 &
program=$!
trap 'kill $program 2>/dev/null || true; rm -rf "$keep"' EXIT
seen() { grep -c "$1" "$log" 2>/dev/null || true; }
waitFor() { # pattern count tenths
    for _ in $(seq "$3"); do [ "$(seen "$1")" -ge "$2" ] && return 0; sleep 0.1; done
    echo "no \"$1\" ($2) in the log" >&2
    exit 1
}
rss() { awk '/^(VmRSS|RssAnon|RssFile):/ { printf "%s %.1f MB  ", $1, $2 / 1024 }' "/proc/$program/status"; }

wait_for_main_window "$program"
sleep 2
echo "idle, window shown: $(rss)"
choose_full_screen
started=$(seen onStarted)
saved=$(seen "recording saved")
for i in $(seq "$count"); do
    xdotool key ctrl+F8
    waitFor onStarted $((started + i)) 200
    sleep "$seconds"
    xdotool key ctrl+F12
    waitFor "recording saved" $((saved + i)) 600
    sleep 1
    echo "after recording $i: $(rss)"
done
