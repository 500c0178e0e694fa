#!/usr/bin/env bash
# Installs the dependencies, builds a Release build and starts Vantorec on the
# current display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$root/build-release" -j"$(nproc)" --target Vantorec
exec "$root/build-release/Vantorec"
