#!/usr/bin/env bash
# What the window's console costs beside xterm, in one run on one machine: for each rate the
# simulated instrument prints numbered lines unasked, and
#  - bench_console takes them in with the console shown (REPL view) and hidden (DIAG view),
#  - xterm shows them (cat of the simulator's pty, on an Xvfb display), and its processor time
#    and peak memory are read from /proc.
# Last, 100 MB as fast as the window takes it, for the peak memory after 100 MB.
# Usage: bench/console_vs_xterm.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-10}
"$here/scripts/deps.sh" xterm xvfb >/dev/null

tmp=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hwm_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

xterm_cost() {
    local rate=$1
    rm -f "$tmp/pty"
    "$build/sim/vrt52000-sim" --quiet --flood "$rate" --link "$tmp/pty" >/dev/null &
    local sim=$!
    pids+=("$sim")
    for _ in $(seq 50); do [ -e "$tmp/pty" ] && break; sleep 0.1; done
    DISPLAY=$display xterm -geometry 120x40 -e cat "$tmp/pty" 2>/dev/null &
    local xt=$!
    pids+=("$xt")
    sleep 1
    local before now
    before=$(cpu_ticks "$xt")
    sleep "$seconds"
    now=$(cpu_ticks "$xt")
    awk -v t=$((now - before)) -v hz="$ticks" -v s="$seconds" -v r="$rate" -v m="$(hwm_kib "$xt")" \
        'BEGIN { printf "xterm at %d bytes/s: %.1f%% of a core, %.3f s per MB, peak %d KiB\n",
                 r, 100 * t / hz / s, (t / hz) / (r * s / 1e6), m }'
    kill "$xt" "$sim" 2>/dev/null || true
    wait "$xt" "$sim" 2>/dev/null || true
}

window_cost() {
    local rate=$1 view=$2
    echo "window at $rate bytes/s, console $([ "$view" = repl ] && echo shown || echo hidden):"
    "$build/bench/bench_console" "$seconds" "$rate" 0 "$view" 2>/dev/null | sed 's/^/  /'
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "window idle (no stream), console shown:"
"$build/bench/bench_console" "$seconds" 0 0 repl 2>/dev/null | grep -E 'window thread|memory' | sed 's/^/  /'
for rate in 11500 200000 2000000; do
    window_cost "$rate" repl
    window_cost "$rate" diag
    xterm_cost "$rate"
done
echo "as fast as it goes for 25 s (100 MB and more at 4 MB/s), console shown:"
"$build/bench/bench_console" 25 8000000 0 repl 2>/dev/null | sed 's/^/  /'
