#!/usr/bin/env bash
# Finds or makes the Qt for Windows that the Windows build links (Qt 6.4.2 for x86_64 Windows
# with Debian 12's mingw-w64: Core, Gui, Widgets, Network, Test, SerialPort, Charts, and muparser
# built with wide strings), and prints the folder it is in.
#
#   scripts/qt-windows.sh            find it, or build it once (about 1.5 hours on 2 cores)
#   scripts/qt-windows.sh --at-hand  find it only; exit status 1 when there is none
#
# Looked for in this order:
#   1. VRT520_WINDOWS_QT: a tarball qt6.4.2-mingw64-posix.tar.xz, a folder holding one, or an
#      unpacked Qt for Windows (a folder with lib/cmake/Qt6 and mingw-toolchain.cmake);
#   2. ../shared/windows/qt6.4.2-mingw64-posix.tar.xz beside the repository (as in CI);
#   3. the cache, $VRT520_CACHE_DIR/qt6-win (~/.cache/vrt520), from an earlier unpack or build.
# Otherwise it is built from Debian's own source packages (qt6-base, qt6-serialport, qt6-charts,
# muparser, fetched with apt-get source through a deb-src twin of the system's apt sources) into
# the cache, once. Tarballs are unpacked into the cache once (by their SHA-256).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${VRT520_CACHE_DIR:-$HOME/.cache/vrt520}"
qt="$cache/qt6-win"
at_hand_only=0
[ "${1:-}" = "--at-hand" ] && at_hand_only=1

is_prefix() { [ -d "$1/lib/cmake/Qt6" ] && [ -f "$1/mingw-toolchain.cmake" ]; }

unpack() {
    local tarball="$1" sum
    sum="$(sha256sum "$tarball" | cut -d' ' -f1)"
    if [ "$(cat "$qt/.vrt520-tarball" 2>/dev/null)" != "$sum" ]; then
        echo "Unpacking $(basename "$tarball") into $cache" >&2
        rm -rf "$qt"
        mkdir -p "$cache"
        tar -xJf "$tarball" -C "$cache"
        echo "$sum" >"$qt/.vrt520-tarball"
    fi
    echo "$qt"
}

given="${VRT520_WINDOWS_QT:-}"
if [ -n "$given" ]; then
    if is_prefix "$given"; then
        echo "$given"
        exit 0
    fi
    [ -d "$given" ] && given="$given/qt6.4.2-mingw64-posix.tar.xz"
    if [ ! -f "$given" ]; then
        echo "qt-windows.sh: VRT520_WINDOWS_QT names no Qt for Windows: $given" >&2
        exit 1
    fi
    unpack "$given"
    exit 0
fi
shared="$root/../shared/windows/qt6.4.2-mingw64-posix.tar.xz"
if [ -f "$shared" ]; then
    unpack "$shared"
    exit 0
fi
if is_prefix "$qt"; then
    echo "$qt"
    exit 0
fi
[ "$at_hand_only" = 1 ] && exit 1

# ---- Built from Debian's sources, once ---------------------------------------------------------
work="${VRT520_QT_WORK_DIR:-$cache/qt-windows-work}"
prefix="$work/qt6-win"
echo "qt-windows.sh: no Qt for Windows at hand; building one from Debian's sources in $work" \
    "(about 1.5 hours on 2 cores, once)" >&2
"$root/scripts/deps.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix qt6-base-dev \
    qt6-base-dev-tools cmake ninja-build xz-utils dpkg-dev >&2
mkdir -p "$work/src"

# A private deb-src list made from the system's own apt sources: the system's lists stay as they
# are, and no root is needed for the fetch.
apt_dir="$work/apt"
fetch() {
    local package="$1" tarball
    tarball="$(ls "$work/src/${package}_"*.orig.tar.* 2>/dev/null | head -n 1 || true)"
    if [ -z "$tarball" ]; then
        if [ ! -d "$apt_dir/lists" ]; then
            mkdir -p "$apt_dir/lists/partial"
            : >"$apt_dir/sources.list"
            for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
                [ -f "$f" ] && sed -n 's/^deb /deb-src /p' "$f" >>"$apt_dir/sources.list"
            done
            for f in /etc/apt/sources.list.d/*.sources; do
                [ -f "$f" ] && sed 's/^Types: deb$/Types: deb-src/' "$f" >"$apt_dir/$(basename "$f")"
            done
            apt-get "${apt_opts[@]}" update >&2
        fi
        if ! (cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only "$package" >&2); then
            cat >&2 <<EOF
qt-windows.sh: Debian's source package $package could not be fetched from this machine's apt
sources, so no Qt for Windows can be built here. Name one with VRT520_WINDOWS_QT (the tarball
qt6.4.2-mingw64-posix.tar.xz, a folder holding it, or an unpacked one), or run the tests with
VRT520_SKIP_WINDOWS=1 to skip the Windows stage.
EOF
            exit 1
        fi
        tarball="$(ls "$work/src/${package}_"*.orig.tar.* | head -n 1)"
    fi
    echo "$tarball"
}
apt_opts=(-o Dir::Etc::sourcelist="$apt_dir/sources.list" -o Dir::Etc::sourceparts="$apt_dir"
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache")
for pair in qtbase:qt6-base qtserialport:qt6-serialport qtcharts:qt6-charts muparser:muparser; do
    dir="${pair%%:*}" package="${pair#*:}"
    if [ ! -d "$work/src/$dir" ]; then
        tarball="$(fetch "$package")"
        mkdir -p "$work/src/$dir.part"
        tar -xf "$tarball" -C "$work/src/$dir.part" --strip-components=1
        mv "$work/src/$dir.part" "$work/src/$dir"
    fi
done

toolchain="$work/mingw-toolchain.cmake"
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER   x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# Debian's tarball leaves out wintab (tablet input): tablet events go off. No OpenGL (without it
# Windows' dynamic OpenGL must go too, or the qwindows plugin does not build).
mkdir -p "$work/build-qtbase"
(cd "$work/build-qtbase" &&
    cmake -G Ninja "$work/src/qtbase" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release \
        -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF \
        -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_icu=OFF -DFEATURE_sql=OFF \
        -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
        -DFEATURE_tabletevent=OFF -DINPUT_opengl=no -DFEATURE_dynamicgl=OFF \
        -DFEATURE_opengl_dynamic=OFF -DFEATURE_opengl_desktop=OFF \
        -DFEATURE_network=ON -DFEATURE_testlib=ON >&2 &&
    ninja -j"$(nproc)" >&2 && ninja install >&2)
for m in qtserialport qtcharts; do
    mkdir -p "$work/build-$m"
    (cd "$work/build-$m" && "$prefix/bin/qt-configure-module" "$work/src/$m" >&2 &&
        ninja -j"$(nproc)" >&2 && ninja install >&2)
done
# Qt defines UNICODE for every target on Windows, which switches muparser's headers to wide
# strings: the library is built the same way.
mkdir -p "$work/build-muparser"
(cd "$work/build-muparser" &&
    cmake -G Ninja "$work/src/muparser" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
        -DENABLE_OPENMP=OFF -DENABLE_SAMPLES=OFF -DENABLE_WIDE_CHAR=ON >&2 &&
    ninja >&2 && ninja install >&2)

# The mingw runtime DLLs beside Qt's, so that a deployment finds them in one place.
cp /usr/lib/gcc/x86_64-w64-mingw32/12-posix/{libgcc_s_seh-1.dll,libstdc++-6.dll} \
    /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$prefix/bin/"
cp "$toolchain" "$prefix/mingw-toolchain.cmake"
sed -i "s|$prefix|\${CMAKE_CURRENT_LIST_DIR}|" "$prefix/mingw-toolchain.cmake"
rm -rf "$qt"
mv "$prefix" "$qt"
echo "built from Debian's sources" >"$qt/.vrt520-built"
echo "$qt"
