#!/usr/bin/env bash
# Runs a command on a private X server of a given shape, then stops it.
# Usage: tests/on-screen.sh SHAPE COMMAND [ARGS...]
#   SHAPE  WxH    one screen of that size (Xvfb), e.g. 3840x2160 or 1920x1200
#          dual   two monitors on Xorg with the dummy driver: DUMMY0 1920x1080
#                 at 0,0 and DUMMY1 1280x1024 at 1920,0, the primary
# With VANTOREC_SCREEN_WM=1 a window manager (openbox) runs there too.
# Meant to run inside tests/with-test-env.sh (the sound server comes from
# there); ctest gives each test such a server through tests/support/run-test.sh.
set -euo pipefail
shape="$1"
shift
NAME=on-screen
source "$(dirname "$0")/support/servers.sh"
support_begin
x_start "$shape"
export DISPLAY=$x_display
if [ "${VANTOREC_SCREEN_WM:-0}" = 1 ]; then
    x_start_wm
fi
export VANTOREC_SCREEN_SHAPE="$shape"
set +e
"$@"
rc=$?
set -e
exit $rc
