#!/usr/bin/env bash
# Configures with a CMake preset (PRESET: release by default, asan, fuzz) into its build folder
# (or $BUILD_DIR) and builds everything, or only the targets named in $TARGETS. Extra arguments
# go to cmake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
preset="${PRESET:-release}"
case "$preset" in
    release) build="${BUILD_DIR:-$root/build}" ;;
    *) build="${BUILD_DIR:-$root/build-$preset}" ;;
esac
"$root/scripts/deps.sh"
extra=()
[ -n "${BUILD_TYPE:-}" ] && extra+=(-DCMAKE_BUILD_TYPE="$BUILD_TYPE")
(cd "$root" && cmake --preset "$preset" -B "$build" "${extra[@]}" "$@" >/dev/null)
targets=()
for t in ${TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
