#!/usr/bin/env bash
# Builds everything and starts the exerciser on the simulated instrument (on COM1), in a
# scratch folder so that no real port record is touched. Cleans up when the window closes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" "$root/scripts/build.sh"

scratch="$(mktemp -d /tmp/vrt520-run.XXXXXX)"
mkdir -p "$scratch/ports"
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

"$build/sim/vrt52000-sim" --link "$scratch/ports/COM1" > "$scratch/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [ -e "$scratch/ports/COM1" ] && break; sleep 0.05; done
echo "Simulated VRT52000 on $(head -n 1 "$scratch/sim.log") (COM1); its log: $scratch/sim.log"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: the window runs off screen. Set DISPLAY, or run under xvfb-run."
fi
cd "$scratch"
VRT520_PORT_DIR="$scratch/ports" "$build/bin/vrt520" "$@"
