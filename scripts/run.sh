#!/usr/bin/env bash
# Builds the exerciser and the simulator (nothing else) and runs the exerciser on the simulated
# instrument (on COM1) in a scratch working folder, so that no real port record is touched.
# The folder and the simulator stay for the next call: `run.sh init` then `run.sh run` work as
# on a bench. `run.sh --stop-sim` ends the simulator and removes the folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
# One per user and checkout: two clones run a simulator each, and one's --stop-sim leaves the
# other's alone.
checkout="$(printf '%s' "$root" | sha256sum | cut -c1-8)"
scratch="${XDG_RUNTIME_DIR:-/tmp}/vrt520-run-${USER:-$(id -un)}-$checkout"
pidfile="$scratch/sim.pid"

sim_running() {
    [ -f "$pidfile" ] || return 1
    local pid
    pid="$(cat "$pidfile")"
    kill -0 "$pid" 2>/dev/null && grep -qa vrt52000-sim "/proc/$pid/cmdline" 2>/dev/null &&
        [ -e "$scratch/ports/COM1" ]
}

if [ "${1:-}" = --stop-sim ]; then
    sim_running && kill "$(cat "$pidfile")"
    rm -rf "$scratch"
    exit 0
fi

# npm (with Node) runs the real MicroPython behind the simulator's REPL.
"$root/scripts/deps.sh" npm
BUILD_DIR="$build" TARGETS="vrt520 vrt52000-sim" "$root/scripts/build.sh"

if [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: the window needs one. Over SSH, connect with ssh -X to see it on your" \
         "screen (xvfb-run ./scripts/run.sh gives it a display nobody sees), or give a" \
         "command, which needs none (./scripts/run.sh init)." >&2
    exit 2
fi

mkdir -p -m 700 "$scratch"
mkdir -p "$scratch/ports"
if ! sim_running; then
    # The simulator's REPL is the real MicroPython when Node and its pinned package are there.
    if command -v node >/dev/null && command -v npm >/dev/null &&
        ! "$root/scripts/micropython.sh" "$build/micropython" >"$scratch/micropython.log" 2>&1; then
        echo "MicroPython could not be installed (see $scratch/micropython.log)." >&2
    fi
    rm -f "$scratch/ports/COM1"
    setsid "$build/sim/vrt52000-sim" --link "$scratch/ports/COM1" >"$scratch/sim.log" 2>&1 </dev/null &
    echo $! >"$pidfile"
    # The port's path, then what its REPL is.
    for _ in $(seq 50); do [ "$(wc -l <"$scratch/sim.log")" -ge 2 ] && break; sleep 0.05; done
    echo "Simulated VRT52000 on $(head -n 1 "$scratch/sim.log") (COM1), working folder $scratch;" \
         "its log: $scratch/sim.log. ./scripts/run.sh --stop-sim ends it."
    sed -n 2p "$scratch/sim.log"
fi
cd "$scratch"
VRT520_PORT_DIR="$scratch/ports" exec "$build/bin/vrt520" "$@"
