#!/usr/bin/env bash
# Cross-builds the exerciser for 64-bit Windows into build-windows (or $BUILD_DIR) with Debian's
# mingw-w64 compilers and the Qt for Windows that scripts/qt-windows.sh finds or makes. Then
# packs the installer (NSIS) and the ZIP into the build folder. Extra arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-windows}"

"$root/scripts/deps.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix nsis xz-utils

qt="$("$root/scripts/qt-windows.sh")"
export VRT520_WINDOWS_QT_PREFIX="$qt"

(cd "$root" && cmake --preset windows -B "$build" -DVRT520_WINDOWS_QT_PREFIX="$qt" "$@" >/dev/null)
cmake --build "$build" --parallel "$(nproc)"
[ "${VRT520_WINDOWS_PACKAGE:-1}" = 1 ] || exit 0
(cd "$build" && cpack -G "NSIS;ZIP" >/dev/null)
ls "$build"/vrt520-*-win64.*
