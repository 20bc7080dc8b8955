# shellcheck shell=bash
# Sourced by the scripts that drive the program against the simulated instrument in a folder of
# their own (the wine tests, the screenshots). Whatever they start through it ends, and the
# folder goes, when the script ends, however it ends.

harness_pids=()

# harness_start NAME: makes the scratch folder $work (vrt520-NAME.XXXXXX) and arranges the end.
harness_start() {
    work="$(mktemp -d "${TMPDIR:-/tmp}/vrt520-$1.XXXXXX")"
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
    trap harness_end EXIT
}

# harness_track PID: ends with the script.
harness_track() {
    harness_pids+=("$1")
}

harness_end() {
    # Only those still running as this shell's jobs: a number the script has already waited for
    # may belong to another process by now.
    local pid live
    live=" $(jobs -p | tr '\n' ' ') "
    for pid in "${harness_pids[@]}"; do
        if [[ "$live" == *" $pid "* ]]; then
            kill "$pid" 2>/dev/null || true
        fi
    done
    if [ -n "${WINEPREFIX:-}" ]; then
        /usr/lib/wine/wineserver -k 2>/dev/null || true
    fi
    rm -rf "$work"
}

# harness_xvfb WIDTHxHEIGHT: an X server of its own for the rest of the script ($display,
# DISPLAY).
harness_xvfb() {
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 "$1x24" -nolisten tcp >/dev/null 2>&1 &
    harness_track $!
    export DISPLAY="$display"
}

# harness_sim BUILD [OPTION...]: the simulated instrument of the Linux build BUILD, reached
# through the link $work/ports/COM1, its pty's name in $work/sim.out; its process is $simpid.
harness_sim() {
    local build="$1"
    shift
    mkdir -p "$work/ports"
    rm -f "$work/ports/COM1"
    "$build/sim/vrt52000-sim" --quiet --link "$work/ports/COM1" "$@" >"$work/sim.out" 2>&1 &
    simpid=$!
    harness_track "$simpid"
    for _ in $(seq 100); do
        [ -s "$work/sim.out" ] && [ -e "$work/ports/COM1" ] && break
        sleep 0.05
    done
}

# harness_wine: a wine prefix of its own in $work ($wine runs programs in it).
harness_wine() {
    wine=/usr/lib/wine/wine64
    export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    "$wine" wineboot -i >/dev/null 2>&1
}

# map_com_ports DEVICE: wine gives every /dev/ttyS* it finds a COM name (COM1 is /dev/ttyS0,
# often the machine's serial console). Naming COM1 to COM255 in the registry pushes those past
# COM255, where neither a scan nor a listing looks: COM1 gets the device given (none when empty).
map_com_ports() {
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
        printf '"COM1"="%s"\r\n' "$1"
        for n in $(seq 2 255); do printf '"COM%d"=""\r\n' "$n"; done
    } >"$work/ports.reg"
    "$wine" regedit /S "Z:$work/ports.reg" >/dev/null 2>&1
    /usr/lib/wine/wineserver -k
}
