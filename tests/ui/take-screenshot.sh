#!/usr/bin/env bash
# Renders the main window with a few sample recordings in its list to
# docs/screenshot.png, on the desktop display of tests/with-test-env.sh (a
# window manager and a tray, as a user has them).
# Usage: tests/ui/take-screenshot.sh [build folder]   (default: build)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
cmake --build "$build" --target ui_screenshot >/dev/null

samples=$(mktemp -d)
trap 'rm -rf "$samples"' EXIT
ffmpeg -loglevel error -f lavfi -i testsrc2=size=640x360:rate=10 -f lavfi -i sine=frequency=440 \
    -t 12 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$samples/20260101093015.mp4"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=320x180:rate=10 -t 65 -c:v libx264 \
    -pix_fmt yuv420p "$samples/产品演示.mp4"
ffmpeg -loglevel error -f lavfi -i sine=frequency=330 -t 42 -c:a libmp3lame "$samples/会议录音.mp3"

mkdir -p "$src/docs"
"$src/tests/with-test-env.sh" "$src/tests/on-desktop.sh" "$build/tests/ui/ui_screenshot" "$samples" \
    "$src/docs/screenshot.png"
echo "wrote $src/docs/screenshot.png"
