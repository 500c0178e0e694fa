#!/usr/bin/env bash
# Instant replay against a normal recording at the same settings, through the
# engine (bench/vantorec_record_driver): full screen with moving content on a
# private Xvfb, x264 as recordings use it, AAC (under tests/with-test-env.sh
# the microphone and the system sound mixed, else silence). One normal
# recording and one replay of the same running time, in turned order over
# two rounds; the replay keeps KEEP seconds and saves SAVES times, evenly
# spread, each of all it keeps.
#
# Usage: bench/replay_bench.sh BUILD_DIR [SECONDS] [KEEP] [SAVES] [FPS] [SIZE] [DISPLAY_NUMBER]
#   defaults: 600 s, 120 s kept, 10 saves, 30 fps, 1920x1080, display :93;
#   ROUNDS=N in the environment for other than two rounds
#
# Prints per run CPU seconds (user+sys) per running second and peak RSS; for
# the replay also the resident memory once the buffer is full (its lowest and
# highest), what the buffer held, and each save's time from the call to the
# finished file; then the replay's CPU against the recording's.
set -euo pipefail

build=${1:?usage: replay_bench.sh BUILD_DIR [SECONDS] [KEEP] [SAVES] [FPS] [SIZE] [DISPLAY_NUMBER]}
seconds=${2:-600}
keep=${3:-120}
saves=${4:-10}
fps=${5:-30}
size=${6:-1920x1080}
dnum=${7:-93}
driver="$build/bench/vantorec_record_driver"
[ -x "$driver" ] || { echo "missing $driver" >&2; exit 1; }
sound=()
[ -n "${PULSE_SERVER:-}" ] && sound=(--sound)

work=$(mktemp -d /tmp/vantorec-replay-bench.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

Xvfb ":$dnum" -screen 0 "${size}x24" -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$dnum" ] && break; sleep 0.1; done
sleep 0.5
export DISPLAY=":$dnum"
"$driver" --animate >/dev/null 2>&1 &
pids+=($!)
sleep 2

run() { # kind round
    local kind=$1 round=$2 out="$work/$1-$2" args=()
    [ "$kind" = replay ] && args=(--replay "$keep" --saves "$saves")
    /usr/bin/time -f "%U %S %M" -o "$out.time" "$driver" --out "$out.mp4" --seconds "$seconds" --fps "$fps" \
        "${sound[@]}" "${args[@]}" >"$out.log" 2>"$out.err"
    read -r user sys peak <"$out.time"
    local ran
    ran=$(sed -n 's/^running_s=//p' "$out.log")
    printf '%-7s round %d: CPU %.3f s/s, peak RSS %d MB' "$kind" "$round" \
        "$(echo "($user + $sys) / $ran" | bc -l)" $((peak / 1024))
    if [ "$kind" = replay ]; then
        # Once the buffer holds what it keeps: the resident memory's range.
        awk -v k="$keep" '/^rss / { split($2, s, "="); split($3, r, "="); split($4, h, "="); split($5, m, "=");
                if (s[2] > k + 5) { n++; if (!lo || r[2] < lo) lo = r[2]; if (r[2] > hi) hi = r[2]; held = h[2]; mb = m[2] } }
            END { if (n) printf ", RSS once full %d..%d MB, buffer %s s in %s MB", lo / 1024, hi / 1024, held, mb }' "$out.log"
        awk '/^save / { for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
                n++; t[n] = v["save_ms"]; if (!v["ok"]) bad++ }
            END { printf ", %d saves (%d failed), ms:", n, bad; for (i = 1; i <= n; i++) printf " %s", t[i] }' "$out.log"
    fi
    echo
    echo "$kind $(echo "($user + $sys) / $ran" | bc -l)" >>"$work/cpu"
}

for round in $(seq "${ROUNDS:-2}"); do
    if [ $((round % 2)) = 1 ]; then order="record replay"; else order="replay record"; fi
    for kind in $order; do run "$kind" "$round"; done
done
awk '{ s[$1] += $2; n[$1]++ } END { printf "replay / record CPU: %.3f\n", (s["replay"] / n["replay"]) / (s["record"] / n["record"]) }' "$work/cpu"
