#!/usr/bin/env bash
# Builds everything and runs every test: the suite as built for users, the same suite built
# with AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of each fuzz target.
# VRT520_QUICK=1 runs the first part only.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh" clang libclang-rt-14-dev npm

export QT_QPA_PLATFORM=offscreen
run_suite() {
    (cd "$1" && ctest --output-on-failure --timeout 900)
}

echo "== The suite as built for users"
BUILD_DIR="$build" "$root/scripts/build.sh"
run_suite "$build"
[ "${VRT520_QUICK:-0}" = 1 ] && exit 0

echo "== The suite under AddressSanitizer and UndefinedBehaviorSanitizer"
BUILD_DIR="$root/build-asan" "$root/scripts/build.sh" -DVRT520_SANITIZE=ON -DVRT520_BUILD_BENCH=OFF
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    run_suite "$root/build-asan"

echo "== Fuzz targets, a short run of each"
CC=clang CXX=clang++ BUILD_DIR="$root/build-fuzz" "$root/scripts/build.sh" \
    -DVRT520_FUZZ=ON -DVRT520_FUZZ_SECONDS="${VRT520_FUZZ_SECONDS:-15}"
run_suite "$root/build-fuzz"
