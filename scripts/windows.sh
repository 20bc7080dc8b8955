#!/usr/bin/env bash
# Cross-builds the exerciser for 64-bit Windows into build-windows (or $BUILD_DIR) with Debian's
# mingw-w64 compilers and the Qt built for Windows that lies beside the repository
# (../shared/windows/qt6.4.2-mingw64-posix.tar.xz, or the tarball or folder that
# VRT520_WINDOWS_QT names), unpacked once into ~/.cache/vrt520. Then packs the installer
# (NSIS) and the ZIP into the build folder. Extra arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-windows}"
cache="${VRT520_CACHE_DIR:-$HOME/.cache/vrt520}"

"$root/scripts/deps.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix nsis xz-utils

tarball="${VRT520_WINDOWS_QT:-$root/../shared/windows}"
[ -d "$tarball" ] && tarball="$tarball/qt6.4.2-mingw64-posix.tar.xz"
if [ ! -f "$tarball" ]; then
    echo "windows.sh: no Qt for Windows at $tarball (set VRT520_WINDOWS_QT)" >&2
    exit 1
fi
qt="$cache/qt6-win"
sum="$(sha256sum "$tarball" | cut -d' ' -f1)"
if [ "$(cat "$qt/.vrt520-tarball" 2>/dev/null)" != "$sum" ]; then
    echo "Unpacking $(basename "$tarball") into $cache"
    rm -rf "$qt"
    mkdir -p "$cache"
    tar -xJf "$tarball" -C "$cache"
    echo "$sum" >"$qt/.vrt520-tarball"
fi
export VRT520_WINDOWS_QT_PREFIX="$qt"

(cd "$root" && cmake --preset windows -B "$build" -DVRT520_WINDOWS_QT_PREFIX="$qt" "$@" >/dev/null)
cmake --build "$build" --parallel "$(nproc)"
[ "${VRT520_WINDOWS_PACKAGE:-1}" = 1 ] || exit 0
(cd "$build" && cpack -G "NSIS;ZIP" >/dev/null)
ls "$build"/vrt520-*-win64.*
