#!/usr/bin/env bash
# Takes a picture of the Windows build's window as wine shows it (Qt's windows platform, in a
# wine desktop of 1024x768 on Xvfb, with a wine prefix of its own) and saves it as PNG, with the
# simulated instrument of the Linux build behind COM1, as a user's start finds it.
# Usage: wine-screenshot.sh [OUT.png [WINDOWS_BUILD [LINUX_BUILD]]]; default docs/window-wine.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs/window-wine.png}")"
win="$(cd "${2:-$root/build-windows}" && pwd)"
linux="$(cd "${3:-$root/build}" && pwd)"
"$root/scripts/deps.sh" wine64 fonts-wine xvfb imagemagick

zip="$(ls "$win"/vrt520-*-win64.zip | head -n 1)"
# shellcheck source=harness.sh
source "$root/scripts/harness.sh"
harness_start wineshot
harness_xvfb 1024x768
(cd "$work" && cmake -E tar xf "$zip")
harness_wine
harness_sim "$linux"
map_com_ports "$(head -n 1 "$work/sim.out")"
# The window scans the COM ports at start; a folder of its own keeps the port record out of
# the repository.
mkdir -p "$work/run"
(cd "$work/run" && "$wine" explorer /desktop=vrt520,1024x768 \
    "$(ls "$work"/vrt520-*/bin/vrt520.exe)" >/dev/null 2>&1 &)
sleep "${VRT520_SHOT_WAIT:-20}"
import -display "$display" -window root "$out"
echo "$out"
