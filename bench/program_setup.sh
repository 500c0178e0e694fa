# Sourced by the benches that drive the real program through its window
# (long_run.sh, repeat_rss.sh), inside tests/with-test-env.sh's private HOME.
# Sets `log` to the program's log.
log=$HOME/.local/share/Vantorec/log/vanlog.txt

# The settings: recordings into $1, 1080p at 30 fps, both sounds, no update check.
write_program_config() {
    local config=$HOME/.local/share/Vantorec/config
    mkdir -p "$config"
    cat >"$config/config.ini" <<CONF
[General]
saveDir=$1
videoFramerate=30
videoFramerateIndex=5
microphoneStatus=true
speakerStatus=true
upgradeUrl=http://127.0.0.1:9/none.json
CONF
}

# Waits for the main window of the program with pid $1 and its first scan of
# the save folder; sets `win`, or ends the bench.
wait_for_main_window() {
    win=
    for _ in $(seq 100); do
        win=$(xdotool search --onlyvisible --pid "$1" --name Orvanta 2>/dev/null | head -1) || true
        [ -n "$win" ] && grep -q "scan dir:" "$log" 2>/dev/null && break
        sleep 0.2
    done
    [ -n "$win" ] || { echo "the program's window did not show" >&2; exit 1; }
}

# "全屏录制": the first of the mode buttons, centred in the band below the title bar.
choose_full_screen() {
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool mousemove --window "$win" $((WIDTH / 2 - 2 * 140 * WIDTH / 1000)) $((HEIGHT * 49 / 100)) click 1
    sleep 1
}
