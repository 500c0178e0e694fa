#!/usr/bin/env bash
# Screen recording benchmark: our engine against `ffmpeg -f x11grab` and
# SimpleScreenRecorder (Debian's simplescreenrecorder, when installed) with
# the same x264 settings and AAC, full screen 1920x1080 with moving content on
# a private Xvfb, at 60, 30 and 10 fps, two rounds in turned order.
#
# SimpleScreenRecorder runs headless (--settingsfile, --start-hidden, its
# commands on standard input) with its codec set to "other" and libx264, the
# one way it takes x264 options, and the same yuv420p our files hold. Its
# sound is the test environment's system sound at 48 kHz (spk.monitor) under
# tests/with-test-env.sh, and off without a sound server.
#
# Usage: bench/run_bench.sh BUILD_DIR [SECONDS] [DISPLAY_NUMBER] [SIZE] [RATES]
#   BUILD_DIR  the CMake build folder holding bench/vantorec_record_driver
#   SECONDS    recorded seconds per run (default 60)
#   DISPLAY_NUMBER  private X display to start (default 92)
#   SIZE       screen and output size (default 1920x1080); 3840x2160 runs
#              30 fps only unless RATES says otherwise. Under
#              tests/with-test-env.sh (PULSE_SERVER set) the 3840x2160 runs
#              record the microphone and the system sound mixed (the test
#              environment's "mic" and "spk"), both tools alike.
#   RATES      frame rates to run, highest first (default "60 30 10")
#
# Prints per run: CPU seconds (user+sys of all threads) per recorded second,
# the X server's CPU share apart, frames in the file against the expected
# count, duplicated/dropped frames, peak RSS and the time from the stop to a
# complete file (the engine stops as the program does, its file finished on
# a thread of its own, and the time runs to the report of the finished
# file); for the engine also its own account (frames dropped in the
# packet queue and the video FIFO, intervals holding the picture before);
# then the ratios per frame rate.
set -euo pipefail

build=${1:?usage: run_bench.sh BUILD_DIR [SECONDS] [DISPLAY_NUMBER] [SIZE] [RATES]}
seconds=${2:-60}
dnum=${3:-92}
size=${4:-1920x1080}
rates=${5:-60 30 10}
sound=0
if [ "$size" = 3840x2160 ]; then
    rates=${5:-30}
    [ -n "${PULSE_SERVER:-}" ] && sound=1
fi
driver="$build/bench/vantorec_record_driver"
[ -x "$driver" ] || { echo "missing $driver" >&2; exit 1; }
tools="engine ffmpeg"
if command -v simplescreenrecorder >/dev/null 2>&1; then
    tools="engine ffmpeg ssr"
else
    echo "simplescreenrecorder is not installed (apt-get install simplescreenrecorder): left out" >&2
fi

work=$(mktemp -d /tmp/vantorec-bench.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

Xvfb ":$dnum" -screen 0 "${size}x24" -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
xpid=$!
pids+=($xpid)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$dnum" ] && break; sleep 0.1; done
sleep 0.5
kill -0 "$xpid" 2>/dev/null || { echo "Xvfb :$dnum did not start (display taken?):" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$dnum"
"$driver" --animate >/dev/null 2>&1 &
pids+=($!)
sleep 2

clk=$(getconf CLK_TCK)
xcpu() { awk -v c="$clk" '{ printf "%.2f", ($14 + $15) / c }' "/proc/$xpid/stat"; }

# SimpleScreenRecorder, one recording: fps out timefile log. "record-start"
# on its standard input, "record-save" after the seconds, then "quit"; its
# stop runs from "record-save" to its "Stopped page." log line, logged once
# the file is complete (the muxer and its trailer are done by then).
run_ssr() {
    local fps=$1 out=$2 tfile=$3 log=$4 cfg="$work/ssr.conf" fifo="$work/ssr-in"
    local audio=false source=""
    if [ -n "${PULSE_SERVER:-}" ]; then audio=true; source=spk.monitor; fi
    cat >"$cfg" <<EOF
[input]
video_backend=x11
video_x11_area=fixed
video_x11_x=0
video_x11_y=0
video_x11_width=${size%x*}
video_x11_height=${size#*x}
video_frame_rate=$fps
video_scale=false
video_record_cursor=true
audio_enabled=$audio
audio_backend=pulseaudio
audio_pulseaudio_source=$source
[output]
file=$out
separate_files=false
add_timestamp=false
container=mp4
video_codec=other
video_codec_av=libx264
video_options="preset=ultrafast,tune=zerolatency,profile=high,crf=23,keyint=20,bf=0,threads=4,thread_type=frame,qmin=10,qmax=51,pixelformat=yuv420"
video_allow_frame_skipping=true
audio_codec=aac
audio_kbit_rate=128
[record]
hotkey_enable=false
EOF
    rm -f "$fifo"
    mkfifo "$fifo"
    mkdir -p "$work/ssr-home"
    HOME="$work/ssr-home" /usr/bin/time -f "%U %S %M" -o "$tfile" simplescreenrecorder \
        --settingsfile="$cfg" --start-hidden --no-systray <"$fifo" >"$log" 2>&1 &
    local spid=$! t t0 t1
    exec 7>"$fifo"
    echo record-start >&7
    for t in $(seq 100); do grep -q "Started input" "$log" && break; sleep 0.1; done
    t0=$(date +%s%N)
    sleep "$seconds"
    t1=$(date +%s%N)
    echo record-save >&7
    for t in $(seq 600); do grep -q "Stopped page" "$log" && break; sleep 0.05; done
    echo $(( ($(date +%s%N) - t1) / 1000000 )) >"$work/ssr-stop-ms"
    echo quit >&7
    exec 7>&-
    wait "$spid" || true
    echo "running_s=$(echo "scale=3; ($t1 - $t0) / 1000000000" | bc)" >>"$log"
}

# One run: tool fps -> prints a result line.
run_one() {
    local tool=$1 fps=$2 out="$work/$1-$2.mp4" tfile="$work/time-$1-$2" log="$work/log-$1-$2"
    rm -f "$out"
    local x0 x1
    x0=$(xcpu)
    local driverSound=() grabQueue=() audioIn=(-f lavfi -i anullsrc=r=44100:cl=stereo) audioMap=(-map 1:a)
    if [ "$sound" = 1 ]; then
        driverSound=(--sound)
        # With three inputs, ffmpeg's default input queues of 8 packets stall the grab.
        grabQueue=(-thread_queue_size 64)
        audioIn=(-thread_queue_size 1024 -f pulse -i mic -thread_queue_size 1024 -f pulse -i spk.monitor)
        audioMap=(-filter_complex "[1:a][2:a]amix=inputs=2[a]" -map "[a]")
    fi
    local stopms=""
    if [ "$tool" = engine ]; then
        /usr/bin/time -f "%U %S %M" -o "$tfile" \
            "$driver" --out "$out" --seconds "$seconds" --fps "$fps" "${driverSound[@]}" >"$log" 2>&1
        stopms=$(sed -n 's/^stop_ms=//p' "$log")
    elif [ "$tool" = ssr ]; then
        run_ssr "$fps" "$out" "$tfile" "$log"
        stopms=$(cat "$work/ssr-stop-ms")
    else
        /usr/bin/time -f "%U %S %M" -o "$tfile" \
            ffmpeg -nostdin -y -loglevel info "${grabQueue[@]}" -f x11grab -framerate "$fps" \
            -video_size "$size" -draw_mouse 1 -i ":$dnum" "${audioIn[@]}" -t "$seconds" \
            -map 0:v "${audioMap[@]}" -c:v libx264 -preset ultrafast -tune zerolatency -profile:v high \
            -crf 23 -g 20 -bf 0 -qmin 10 -qmax 51 -qcomp 0.6 -b:v 50k -maxrate 75k -minrate 5k \
            -threads 4 -thread_type frame -pix_fmt yuv420p -c:a aac -b:a 128k "$out" >"$log" 2>&1 &
        local fpid=$!
        # ffmpeg stops itself at -t: from then to its exit is its stop.
        sleep "$seconds"
        local t0
        t0=$(date +%s%N)
        wait "$fpid"
        stopms=$(( ($(date +%s%N) - t0) / 1000000 ))
    fi
    x1=$(xcpu)
    local user sys rss frames running dups account=""
    read -r user sys rss <"$tfile"
    frames=$(ffprobe -v error -select_streams v:0 -count_packets \
        -show_entries stream=nb_read_packets -of csv=p=0 "$out")
    if [ "$tool" = engine ] || [ "$tool" = ssr ]; then
        running=$(sed -n 's/^running_s=//p' "$log")
        dups=0  # every frame is a fresh grab; a late grab's missed frames are gaps, counted as missing
        # The engine's own account of the frames it did not write.
        account=$({ grep -o 'intervals holding the previous picture:.*' "$log"
                    grep -o 'skipped for late grabs:.*' "$log"
                    # Where the stop's time went: the stages' ends, then the file's finish.
                    grep -o 'threads exit,ms:.*' "$log"
                    grep -o 'plain copy,packets=.*' "$log"
                    grep -o 'recording finished in ms: *[0-9]*' "$log"; } | sed 's/^/       engine: /' || true)
    else
        running=$seconds
        # No "dup=" at all when ffmpeg duplicated nothing: grep's failure must
        # not end the script (set -e -o pipefail).
        dups=$(tr '\r' '\n' <"$log" | { grep -o 'dup=[0-9]*' || true; } | tail -1 | cut -d= -f2)
        dups=${dups:-0}
    fi
    awk -v t="$tool" -v f="$fps" -v u="$user" -v s="$sys" -v r="$rss" -v fr="$frames" \
        -v run="$running" -v x="$(echo "$x1 - $x0" | bc)" -v d="$dups" -v st="${stopms:-0}" 'BEGIN {
        want = run * f
        printf "%-6s %3d fps  cpu/s %.3f  (user %.1f sys %.1f)  xserver cpu/s %.3f  frames %d/%.0f  missing %d  dups %d  peak_rss %.0f MB  stop %d ms\n",
            t, f, (u + s) / run, u, s, x / run, fr, want, want - fr, d, r / 1024, st
        printf "%s %d %.4f %.0f %d\n", t, f, (u + s) / run, r / 1024, st > "/dev/stderr"
    }' 2>>"$work/summary"
    if [ -n "$account" ]; then echo "$account"; fi
}

echo "recording ${seconds}s per run at $size on DISPLAY=$DISPLAY; $(nproc) cores; sound: $([ "$sound" = 1 ] && echo "microphone + system sound" || echo "AAC silence")"
for fps in $rates; do
    for round in 1 2; do
        for tool in $tools; do run_one "$tool" "$fps"; done
        # The other order the second time: no tool always runs first.
        tools=$(echo "$tools" | awk '{ for (i = NF; i > 0; i--) printf "%s%s", $i, (i > 1 ? " " : "") }')
    done
done
echo "--- mean over runs"
awk -v rates="$rates" '{ k = $1 " " $2; cpu[k] += $3; rss[k] = ($4 > rss[k] ? $4 : rss[k]); stop[k] += $5; n[k]++ }
     END {
        count = split(rates, list, " ")
        for (i = 1; i <= count; i++) {
            f = list[i]
            e = cpu["engine " f] / n["engine " f]; m = cpu["ffmpeg " f] / n["ffmpeg " f]
            printf "%d fps: engine %.3f cpu/s, ffmpeg %.3f cpu/s, ratio %.2f; peak RSS engine %.0f MB, ffmpeg %.0f MB (%.2fx); stop engine %.0f ms, ffmpeg %.0f ms\n",
                f, e, m, e / m, rss["engine " f], rss["ffmpeg " f], rss["engine " f] / rss["ffmpeg " f],
                stop["engine " f] / n["engine " f], stop["ffmpeg " f] / n["ffmpeg " f]
            if (n["ssr " f] > 0) {
                q = cpu["ssr " f] / n["ssr " f]
                printf "%d fps: SimpleScreenRecorder %.3f cpu/s, engine/SSR %.2f; peak RSS SSR %.0f MB, engine/SSR %.2f; stop SSR %.0f ms\n",
                    f, q, e / q, rss["ssr " f], rss["engine " f] / rss["ssr " f], stop["ssr " f] / n["ssr " f]
            }
        }
     }' "$work/summary"
