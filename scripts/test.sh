#!/usr/bin/env bash
# Installs the dependencies, builds the program and its tests and runs the
# whole test suite headless against private X and PulseAudio servers. The
# threaded tests labelled "tsan" run again in a ThreadSanitizer build.
# VANTOREC_SANITIZE=address runs the main pass under ASan+UBSan.
#
# The tests run side by side (ctest -j, two slots a core): each has its own X
# server and, where it plays into or changes it, its own sound server
# (tests/support/run-test.sh); screen recordings and desktop sessions take two
# slots (tests/CMakeLists.txt). The timing tests (label "serial") run after
# them one at a time, with the machine to themselves. Meanwhile the
# ThreadSanitizer build runs at the lowest priority, on the time the tests
# leave idle; it is done before the timing tests start.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# How long each step took, printed last (also when a step fails), so that a
# CI log's tail says where the time went.
phases=""
started_at=$(date +%s)
phase_start=$SECONDS
phase() {
    phases+="$(printf '%-28s %5d s' "$1" $((SECONDS - phase_start)))"$'\n'
    phase_start=$SECONDS
}

bash "$root/scripts/install-deps.sh"
phase "install"

jobs="$(nproc)"
slots=$((2 * jobs))
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Paths taken relative to this clone and the build folder left out of
    # the key: a clone elsewhere finds the same objects.
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
fi
# gold (binutils) links the ~70 test programs in less than half of ld's time.
if command -v ld.gold >/dev/null 2>&1; then
    launcher+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold)
fi

# Built as shipped: no update address is built in, so nothing is fetched;
# the tests that exercise the update check serve their own manifests on
# 127.0.0.1 and point the upgradeUrl setting there. Only the program and what
# the tests run (target vantorec_tests), not the benchmarks.
# Line tables only (-g1): stack traces name the lines, at a fraction of the
# full debug information's compile and link time.
cmake -S "$root" -B "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DVANTOREC_SANITIZE="${VANTOREC_SANITIZE:-}" "${launcher[@]}"
cmake --build "$root/build-test" -j"$jobs" --target Vantorec vantorec_tests
phase "build"

# The ThreadSanitizer build: the tsan tests' own targets only, with line
# tables (-g1), which is what its reports print.
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
    -DVANTOREC_SANITIZE=thread "${launcher[@]}"
tsan_targets=$(ctest --test-dir "$root/build-tsan" -N -L tsan | sed -n 's/^ *Test *#[0-9]*: //p')
tsan_pid=""
tsan_log="$root/build-tsan/build.log"
stop_tsan_build() {
    if [ -n "$tsan_pid" ]; then
        kill -- "-$tsan_pid" 2>/dev/null || kill "$tsan_pid" 2>/dev/null || true
        wait "$tsan_pid" 2>/dev/null || true
    fi
}
finish() {
    stop_tsan_build
    [ $((SECONDS - phase_start)) -gt 0 ] && phase "(the step that stopped)"
    printf '\ntime per step:\n%s  total %d s\n' "$phases" "$SECONDS"
    if [ -s "${tsan_log:-}" ]; then
        echo "  (the TSan build's log was last written $(($(stat -c %Y "$tsan_log") - started_at)) s in)"
    fi
}
trap finish EXIT
if [ -n "$tsan_targets" ]; then
    # Its own process group (set -m), so that a failed run stops the whole build.
    set -m
    # shellcheck disable=SC2086
    nice -n 19 cmake --build "$root/build-tsan" -j"$jobs" --target $tsan_targets >"$tsan_log" 2>&1 &
    tsan_pid=$!
    set +m
fi

"$root/tests/with-test-env.sh" ctest --test-dir "$root/build-test" -LE '^serial$' -j"$slots" \
    --output-on-failure --timeout 600
phase "tests side by side"

if [ -n "$tsan_pid" ]; then
    echo "waiting for the ThreadSanitizer build"
    if ! wait "$tsan_pid"; then
        tsan_pid=""
        tail -n 50 "$tsan_log" >&2
        echo "the ThreadSanitizer build failed (log: $tsan_log)" >&2
        exit 1
    fi
    tsan_pid=""
fi
phase "wait for the TSan build"

"$root/tests/with-test-env.sh" ctest --test-dir "$root/build-test" -L '^serial$' --output-on-failure --timeout 600
phase "timing tests alone"

if [ -n "$tsan_targets" ]; then
    # Each test gets TSAN_OPTIONS (and its suppressions) from tests/CMakeLists.txt.
    "$root/tests/with-test-env.sh" ctest --test-dir "$root/build-tsan" -L tsan -j"$slots" --output-on-failure
    phase "TSan tests"
fi
