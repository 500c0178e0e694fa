#!/usr/bin/env bash
# Runs a command against a private X server and a private PulseAudio server,
# then stops them. Usage: tests/with-test-env.sh COMMAND [ARGS...]
#
# DISPLAY is a bare X server. VANTOREC_DESKTOP_DISPLAY is a second one with a
# window manager and a system tray (tests/on-desktop.sh runs a command there).
#
# The sound server (tests/support/default.pa) offers: null sinks "spk"
# (default, "Speakers") and "spk2" ("Speakers 2"), a null sink "micsrc" whose
# monitor feeds the virtual microphone source "mic" (default, "Microphone"),
# and a second virtual microphone "mic2" fed by "micsrc2". Play into
# "micsrc"/"micsrc2" to speak into the microphones. Every sink is kept awake
# by a silent low-latency stream, so monitors deliver data at once.
#
# Under ctest each test starts servers of its own besides (tests/support/run-test.sh),
# so that tests can run in parallel; these ones serve a test program run by hand.
# The servers themselves: tests/support/servers.sh.
set -euo pipefail
NAME=with-test-env
source "$(dirname "$0")/support/servers.sh"
support_begin

# The bare X server most tests run on.
x_start 1920x1080
export DISPLAY=$x_display
# The X11 tests run as in an X11 session even when started from a Wayland desktop.
unset WAYLAND_DISPLAY
export XDG_SESSION_TYPE=x11

# A desktop on a second X server: a window manager (openbox) and a system
# tray (trayer), for the window tests run through tests/on-desktop.sh.
x_start 1920x1080
export VANTOREC_DESKTOP_DISPLAY=$x_display
DISPLAY=$VANTOREC_DESKTOP_DISPLAY x_start_wm
DISPLAY=$VANTOREC_DESKTOP_DISPLAY x_start_tray

# Private sound server with its own runtime folder, shared by the tests that
# neither play into it nor change it: none of them times sound, so its sinks
# are kept awake in 50 ms blocks (tests/support/servers.sh).
private_home
pulse_start 50

# Every server and tool a test may need is here now: a test that finds one
# missing fails instead of skipping (tests/TestTools.h).
export VANTOREC_REQUIRE_ALL=1

echo "test environment: DISPLAY=$DISPLAY (desktop: $VANTOREC_DESKTOP_DISPLAY) PULSE_SERVER=$PULSE_SERVER"
set +e
"$@"
rc=$?
set -e
exit $rc
