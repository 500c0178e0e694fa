#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite
# headless against a private X server and a private PulseAudio server. The
# threaded tests labelled "tsan" run again in a ThreadSanitizer build.
# VANTOREC_SANITIZE=address runs the main pass under ASan+UBSan.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"

jobs="$(nproc)"
# Built as shipped: no update address is built in, so nothing is fetched;
# the tests that exercise the update check serve their own manifests on
# 127.0.0.1 and point the upgradeUrl setting there.
cmake -S "$root" -B "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTOREC_SANITIZE="${VANTOREC_SANITIZE:-}"
cmake --build "$root/build-test" -j"$jobs"
"$root/tests/with-test-env.sh" ctest --test-dir "$root/build-test" --output-on-failure --timeout 600

cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DVANTOREC_SANITIZE=thread
tsan_targets=$(ctest --test-dir "$root/build-tsan" -N -L tsan | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -n "$tsan_targets" ]; then
    # shellcheck disable=SC2086
    cmake --build "$root/build-tsan" -j"$jobs" --target $tsan_targets
    # Each test gets TSAN_OPTIONS (and its suppressions) from tests/CMakeLists.txt.
    "$root/tests/with-test-env.sh" ctest --test-dir "$root/build-tsan" -L tsan --output-on-failure
fi
