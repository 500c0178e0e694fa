#!/usr/bin/env bash
# Builds and runs one of the audio benchmarks against a private X server and
# sound server (tests/with-test-env.sh).
# Usage: bench/audio_bench.sh BUILD_DIR cpu|sync [OPTIONS...]
#   cpu:  CPU of microphone + system sound (noise suppression, amix, AAC)
#         against ffmpeg -f pulse + amix + AAC; --seconds S (default 30)
#   sync: flashes and beeps recorded with system sound; offset, spread and
#         drift; --seconds S (default 600), --fps F (default 10)
# BUILD_DIR must already hold the engine, platform, app and logger libraries.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
which=$2
shift 2
out="$build/bench/audio_${which}_bench"
mkdir -p "$build/bench"
pkgs="Qt5Widgets Qt5Concurrent Qt5Multimedia Qt5DBus Qt5X11Extras libavcodec libavformat libavfilter
      libavdevice libavutil libswscale libswresample libpulse libpulse-simple webrtc-audio-processing
      x11 xext xfixes xi xtst x11-xcb xcb fontconfig libpipewire-0.3"
# shellcheck disable=SC2086
g++ -std=c++17 -O2 -fPIC -D__STDC_CONSTANT_MACROS -I"$root" $(pkg-config --cflags $pkgs) \
    "$root/bench/audio_${which}_bench.cpp" -o "$out" \
    "$build/engine/libengine.a" "$build/platform/libplatform.a" "$build/app/libapp.a" \
    "$build/logger/liblogger.a" $(pkg-config --libs $pkgs) -lpthread
exec "$root/tests/with-test-env.sh" "$out" "$@"
