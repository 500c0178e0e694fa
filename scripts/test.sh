#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite
# headless against a private X server and a private PulseAudio server. The
# threaded tests labelled "tsan" run again in a ThreadSanitizer build.
# VANTOREC_SANITIZE=address runs the main pass under ASan+UBSan.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"

jobs="$(nproc)"
# Test builds look for updates on this machine only, never on the network.
local_urls=(-DVANTOREC_UPGRADE_URL=http://127.0.0.1:9/upgrade/vantorec.json
            -DVANTOREC_HOME_PAGE_URL=http://127.0.0.1:9/)
cmake -S "$root" -B "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTOREC_SANITIZE="${VANTOREC_SANITIZE:-}" "${local_urls[@]}"
cmake --build "$root/build-test" -j"$jobs"
"$root/tests/with-test-env.sh" ctest --test-dir "$root/build-test" --output-on-failure --timeout 600

cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DVANTOREC_SANITIZE=thread "${local_urls[@]}"
tsan_targets=$(ctest --test-dir "$root/build-tsan" -N -L tsan | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -n "$tsan_targets" ]; then
    # shellcheck disable=SC2086
    cmake --build "$root/build-tsan" -j"$jobs" --target $tsan_targets
    # Each test gets TSAN_OPTIONS (and its suppressions) from tests/CMakeLists.txt.
    "$root/tests/with-test-env.sh" ctest --test-dir "$root/build-tsan" -L tsan --output-on-failure
fi
