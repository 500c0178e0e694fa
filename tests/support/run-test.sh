#!/usr/bin/env bash
# Runs one test with servers of its own, so that tests run side by side
# (ctest -j) see nothing of each other: an X server, and as asked a window
# manager, a tray, a second desktop, a sound server; a private HOME and
# XDG_RUNTIME_DIR always. tests/CMakeLists.txt puts every test under it.
# Usage: tests/support/run-test.sh [OPTIONS] -- COMMAND [ARGS...]
#   --screen SHAPE    the test's X server: WxH or dual (tests/support/servers.sh);
#                     1920x1080 by default, as tests/with-test-env.sh's
#   --wm              openbox on it
#   --desktop         openbox and trayer on it, as on the desktop display of
#                     tests/with-test-env.sh (tests/on-desktop.sh)
#   --second-desktop  another X server with openbox and trayer, as
#                     VANTOREC_DESKTOP_DISPLAY
#   --sound           a sound server of its own (tests/support/default.pa): for
#                     tests that play into it, change it, stop or kill it;
#                     the others share the one of tests/with-test-env.sh
#   --no-x            no X server (the session scripts bring their own)
# With --screen, VANTOREC_SCREEN_SHAPE is set as tests/on-screen.sh sets it.
set -euo pipefail
NAME=run-test
source "$(dirname "$0")/servers.sh"

shape=1920x1080 shaped=0 wm=0 desktop=0 second=0 sound=0 x=1
while [ $# -gt 0 ]; do
    case $1 in
        --screen) shape=$2; shaped=1; shift 2 ;;
        --wm) wm=1; shift ;;
        --desktop) desktop=1; shift ;;
        --second-desktop) second=1; shift ;;
        --sound) sound=1; shift ;;
        --no-x) x=0; shift ;;
        --) shift; break ;;
        *) support_fail "unknown option $1" ;;
    esac
done
[ $# -gt 0 ] || support_fail "no command"

support_begin
private_home
if [ $x = 1 ]; then
    x_start "$shape"
    export DISPLAY=$x_display
    unset WAYLAND_DISPLAY
    export XDG_SESSION_TYPE=x11
    [ $shaped = 0 ] || export VANTOREC_SCREEN_SHAPE=$shape
    if [ $desktop = 1 ]; then
        x_start_wm
        x_start_tray
        export VANTOREC_DESKTOP=1 VANTOREC_DESKTOP_DISPLAY=$DISPLAY
    elif [ $wm = 1 ]; then
        x_start_wm
    fi
    if [ $second = 1 ]; then
        own=$DISPLAY
        x_start 1920x1080
        export VANTOREC_DESKTOP_DISPLAY=$x_display
        DISPLAY=$x_display x_start_wm
        DISPLAY=$x_display x_start_tray
        export DISPLAY=$own
    fi
fi
if [ $sound = 1 ]; then
    pulse_start
fi
set +e
"$@"
rc=$?
set -e
exit $rc
