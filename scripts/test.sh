#!/usr/bin/env bash
# Builds everything and runs every test: the suite as built for users, the same suite built
# with AddressSanitizer and UndefinedBehaviorSanitizer, a short run of each fuzz target, and the
# Windows build (installer and ZIP) with its tests under wine.
# Each build uses its CMake preset and must be free of compiler warnings.
# VRT520_QUICK=1 runs the first part only; VRT520_SKIP_WINDOWS=1 all but the Windows stage,
# saying so loudly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh" clang libclang-rt-14-dev npm appstream desktop-file-utils ser2net

export QT_QPA_PLATFORM=offscreen
run_suite() {
    (cd "$1" && ctest --output-on-failure -j"$(nproc)")
}

echo "== The suite as built for users"
BUILD_DIR="$build" PRESET=release "$root/scripts/build.sh" -DVRT520_WERROR=ON
run_suite "$build"
[ "${VRT520_QUICK:-0}" = 1 ] && exit 0

echo "== The suite under AddressSanitizer and UndefinedBehaviorSanitizer"
PRESET=asan "$root/scripts/build.sh" -DVRT520_WERROR=ON
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    run_suite "$root/build-asan"

echo "== Fuzz targets, a short run of each"
PRESET=fuzz "$root/scripts/build.sh" -DVRT520_WERROR=ON \
    -DVRT520_FUZZ_SECONDS="${VRT520_FUZZ_SECONDS:-15}"
run_suite "$root/build-fuzz"

echo "== The Windows build, its installer and ZIP, and its tests under wine"
if [ "${VRT520_SKIP_WINDOWS:-0}" = 1 ]; then
    cat >&2 <<'EOF'

    ##########################################################################################
    ##  THE WINDOWS STAGE WAS SKIPPED (VRT520_SKIP_WINDOWS=1): the Windows build, its         ##
    ##  installer and its tests under wine did not run. Everything above passed; run the      ##
    ##  command again without VRT520_SKIP_WINDOWS before calling the work tested.             ##
    ##########################################################################################

EOF
    exit 0
fi
# Without a Qt for Windows at hand (VRT520_WINDOWS_QT, ../shared/windows, the cache) this builds
# one from Debian's sources first: about 1.5 hours on 2 cores, once.
"$root/scripts/windows.sh" -DVRT520_WERROR=ON
"$root/scripts/wine-tests.sh" "$root/build-windows" "$build"
