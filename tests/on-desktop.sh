#!/usr/bin/env bash
# Runs a command on the desktop display of tests/with-test-env.sh: a second
# private X server with a window manager and a system tray.
# Usage: tests/on-desktop.sh COMMAND [ARGS...]
set -euo pipefail
if [ -z "${VANTOREC_DESKTOP_DISPLAY:-}" ]; then
    echo "no desktop display: run this through tests/with-test-env.sh" >&2
    exit 1
fi
export DISPLAY="$VANTOREC_DESKTOP_DISPLAY"
export VANTOREC_DESKTOP=1
exec "$@"
