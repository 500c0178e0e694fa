# The private servers of the tests, sourced (not run) by tests/with-test-env.sh,
# tests/on-screen.sh and tests/support/run-test.sh:
#   support_begin             a work folder and an exit trap that stops, newest
#                             first, every process started here
#   x_start SHAPE             an X server: WxH (Xvfb, one screen of that size) or
#                             dual (Xorg with the dummy driver, two monitors);
#                             sets x_display (":N")
#   x_start_wm                openbox on $DISPLAY, waited for
#   x_start_tray              trayer (a system tray) on $DISPLAY, waited for
#   private_home              HOME and XDG_RUNTIME_DIR in the work folder
#   pulse_start [MS]          PulseAudio with tests/support/default.pa, every
#                             sink kept awake in blocks of MS ms (10 by
#                             default, VANTOREC_PULSE_BLOCK_MS overrides);
#                             exports PULSE_SERVER and VANTOREC_PULSE_PID
# Every wait is on its condition (a socket, a property, a reply), bounded
# (openbox and trayer: 30 s, since on a fresh machine their first start
# builds the font cache).
# The caller sets NAME (for messages).

support_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
support_pids=()

support_fail() {
    echo "${NAME:-test-env}: $*" >&2
    exit 1
}

support_cleanup() {
    local rc=$?
    local i
    for ((i = ${#support_pids[@]} - 1; i >= 0; i--)); do kill "${support_pids[$i]}" 2>/dev/null || true; done
    for p in "${support_pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$support_work"
    exit $rc
}

support_begin() {
    support_work=$(mktemp -d /tmp/vantorec-env.XXXXXX)
    trap support_cleanup EXIT INT TERM
}

# support_wait TENTHS COMMAND...: polls COMMAND every 100 ms, at most TENTHS times.
support_wait() {
    local tenths=$1 i
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    "$@" >/dev/null 2>&1
}

# The server picks the first free display itself (-displayfd), so servers
# started at the same time by tests running in parallel never race for one;
# it writes the number once it accepts connections.
x_start() {
    local shape=$1 n=${#support_pids[@]}
    local log="$support_work/x$n.log" numfile="$support_work/x$n.display"
    : >"$numfile"
    if [ "$shape" = dual ]; then
        Xorg -displayfd 3 -config "$support_here/../x11/xorg-dummy.conf" -noreset -nolisten tcp \
            -logfile "$support_work/xorg$n.log" 3>"$numfile" >"$log" 2>&1 &
    else
        Xvfb -displayfd 3 -screen 0 "${shape}x24" -noreset -nolisten tcp 3>"$numfile" >"$log" 2>&1 &
    fi
    support_pids+=($!)
    if ! support_wait 100 grep -q '^[0-9]' "$numfile"; then
        echo "${NAME:-test-env}: private X server ($shape) did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    x_display=":$(head -n 1 "$numfile")"
    if [ "$shape" = dual ]; then
        # DUMMY0 1920x1080 at 0,0 and DUMMY1 1280x1024 at 1920,0, the primary.
        DISPLAY=$x_display xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0
        # cvt 1280 1024 60
        local mode=1280x1024_60.00
        DISPLAY=$x_display xrandr --newmode "$mode" 109.00 1280 1368 1496 1712 1024 1027 1034 1063 -hsync +vsync
        DISPLAY=$x_display xrandr --addmode DUMMY1 "$mode"
        DISPLAY=$x_display xrandr --output DUMMY1 --mode "$mode" --pos 1920x0 --primary
        # Until a probe runs, clients reading the current state see DUMMY1 as
        # disconnected and Qt lists one screen.
        DISPLAY=$x_display xrandr -q >/dev/null
    fi
}

# (grep reads to the end: with -q it could stop early, the lister die of
# SIGPIPE, and under pipefail a window found would count as not found.)
x_wm_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep "window id" >/dev/null
}

x_start_wm() {
    openbox --sm-disable >"$support_work/openbox${#support_pids[@]}.log" 2>&1 &
    support_pids+=($!)
    support_wait 300 x_wm_ready || support_fail "openbox did not start on $DISPLAY"
}

x_tray_ready() {
    xwininfo -root -tree 2>/dev/null | grep '"trayer"' >/dev/null
}

x_start_tray() {
    trayer --edge bottom --align right --widthtype request --height 28 \
        --SetDockType true --SetPartialStrut true --transparent false --tint 0x212332 \
        >"$support_work/trayer${#support_pids[@]}.log" 2>&1 &
    support_pids+=($!)
    support_wait 300 x_tray_ready || {
        cat "$support_work/trayer$((${#support_pids[@]} - 1)).log" >&2
        support_fail "trayer did not start on $DISPLAY"
    }
}

private_home() {
    export XDG_RUNTIME_DIR="$support_work/run"
    export HOME="$support_work/home"
    mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
}

# pulse_sinks_awake [configured]: every sink renders in short blocks. A null
# sink renders in blocks as long as the lowest latency its streams ask for,
# 2 s while nothing plays, and a stream joining it takes effect when the
# running block ends; its latency is the time left in that block. With
# "configured": only that every sink's stream has joined.
# The block the silent streams keep is how late at most a first stream
# joins; once one has joined, the sink renders at the latency it asks for.
# Short blocks cost: a server kept at 10 ms takes about a third of a core
# here, at 50 ms a tenth. The tests that time sound against the picture
# (label "serial") keep 10 ms; the shared server and the tests beside the
# suite, which time nothing, 50 ms (tests/CMakeLists.txt).
pulse_sinks_awake() {
    pactl list sinks 2>/dev/null | awk -v only_configured="${1:-}" '
        /^[[:space:]]*Latency:/ {
            n++
            if ((only_configured == "" && $2 > 100000) || $5 > 100000) slow++
        }
        END { exit !(n >= 4 && slow == 0) }'
}

pulse_start() {
    local block_ms=${VANTOREC_PULSE_BLOCK_MS:-${1:-10}}
    local dir="$support_work/pulse"
    mkdir -p "$dir/run"
    chmod 700 "$dir/run"
    sed "s|@SOCKET@|$dir/pulse.sock|" "$support_here/default.pa" >"$dir/default.pa"
    XDG_RUNTIME_DIR="$dir/run" PULSE_RUNTIME_PATH="$dir/run" \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=no \
        -F "$dir/default.pa" >"$dir/pulse.log" 2>&1 &
    local pulse_pid=$!
    support_pids+=($pulse_pid)
    export PULSE_SERVER="unix:$dir/pulse.sock"
    export VANTOREC_PULSE_PID=$pulse_pid
    if ! support_wait 100 pactl info; then
        echo "${NAME:-test-env}: private PulseAudio did not start:" >&2
        cat "$dir/pulse.log" >&2
        exit 1
    fi
    local sink
    for sink in spk spk2 micsrc micsrc2; do
        pacat --playback --raw --latency-msec="$block_ms" -d "$sink" </dev/zero >/dev/null 2>&1 &
        support_pids+=($!)
    done
    support_wait 50 pulse_sinks_awake configured || support_fail "the silent streams did not reach the sinks"
    # A sink suspended and resumed starts its next block at once, at the
    # latency its stream asks for, instead of at the end of its 2 s block.
    for sink in spk spk2 micsrc micsrc2; do
        pactl suspend-sink "$sink" 1 && pactl suspend-sink "$sink" 0
    done
    support_wait 50 pulse_sinks_awake || support_fail "the sinks of the private PulseAudio did not wake up"
}
