#!/usr/bin/env bash
# Runs the Windows build under wine, in a wine prefix of its own made for this run:
#  - every test suite of the Windows build (those that need no serial device);
#  - the installer, silently: what it installs and that its uninstaller removes it;
#  - vrt520.exe from the ZIP package (so the package must hold every DLL it loads): --version,
#    --help, ports, a usage error, a refused rate and commands without a port record, each with
#    the same output and exit status as the Linux build's vrt520;
#  - through COM1 mapped to the simulated instrument's pty: the window's start-up finding the
#    instrument and its console showing replies (tst_comport), and every command, init and
#    those that read a reply included: the simulator must receive the same bytes from
#    vrt520.exe as from the Linux vrt520, and both must print the same lines;
#  - through ser2net on 127.0.0.1 in front of the same instrument: every command, init and the
#    faults of a network port from vrt520.exe with rfc2217://127.0.0.1:PORT, against the Linux
#    vrt520 on the local port, and the window finding the instrument there (tst_comport).
# Usage: wine-tests.sh [WINDOWS_BUILD [LINUX_BUILD]].
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
win="$(cd "${1:-$root/build-windows}" && pwd)"
linux="$(cd "${2:-$root/build}" && pwd)"
qt="${VRT520_WINDOWS_QT_PREFIX:-$("$root/scripts/qt-windows.sh" --at-hand || true)}"
if [ -z "$qt" ]; then
    echo "wine-tests.sh: no Qt for Windows at hand (see scripts/qt-windows.sh)" >&2
    exit 1
fi
"$root/scripts/deps.sh" wine64 fonts-wine ser2net

zip="$(ls "$win"/vrt520-*-win64.zip | head -n 1)"
# shellcheck source=harness.sh
source "$root/scripts/harness.sh"
harness_start wine
unset DISPLAY
harness_wine
map_com_ports ""
# A program that hangs under wine fails its check instead of the whole run.
run_wine() {
    timeout 300 "$wine" "$@"
}
passed=0
failed=0
pass() {
    passed=$((passed + 1))
    echo "PASS  $1"
}
fail() {
    failed=$((failed + 1))
    echo "FAIL  $*"
}

# run_suite NAME WHAT [ARGUMENTS...]: runs the Windows build's QtTest suite NAME.exe and
# reports it as WHAT.
run_suite() {
    local name="$1" what="$2" status=0
    shift 2
    WINEPATH="Z:$qt/bin" QT_PLUGIN_PATH="Z:$qt/plugins" QT_QPA_PLATFORM=offscreen \
        VRT520_SCREENSHOT_DIR="Z:$work" \
        timeout 600 "$wine" "$win/$name.exe" -o "Z:$work/$name.txt,txt" "$@" </dev/null \
        >/dev/null 2>&1 || status=$?
    local totals
    totals="$(grep '^Totals:' "$work/$name.txt" 2>/dev/null || echo 'no result')"
    if [ "$status" -eq 0 ]; then
        pass "$what ($totals)"
    else
        grep -E '^(FAIL|QFATAL|XPASS)' -A2 "$work/$name.txt" 2>/dev/null || true
        fail "$what (exit status $status; $totals)"
    fi
}

echo "== Test suites under wine"
# One suite a line, with the cases that need no serial device (tests/CMakeLists.txt).
while read -r name cases; do
    # shellcheck disable=SC2086
    run_suite "$name" "$name" $cases
done <"$win/tests/wine-suites.txt"

echo "== vrt520.exe from $(basename "$zip") against the Linux vrt520"
mkdir -p "$work/package" "$work/lin" "$work/win" "$work/noports"
(cd "$work/package" && cmake -E tar xf "$zip")
exe="$(ls "$work"/package/*/bin/vrt520.exe)"
# Paths differ by system; everything else must be the same bytes.
# The program's path as Windows writes it (backslashes), as a sed pattern.
exe_native="Z:$(printf '%s' "$exe" | sed 's#/#\\\\#g')"
normalize() {
    sed -e "s#Z:$work/win#<cwd>#g" -e "s#$work/lin#<cwd>#g" \
        -e "s#$exe_native#<program>#g" \
        -e "s#Z:$exe#<program>#g" -e "s#$linux/bin/vrt520#<program>#g" \
        -e "s#= [0-9.]* msec#= <n> msec#g" -e "s#^ 3) vrt520\.exe will use# 3) vrt520 will use#" "$1"
}
same_as_linux() {
    local what="$1"
    shift
    local ls=0 ws=0
    (cd "$work/lin" && VRT520_PORT_DIR="$work/noports" "$linux/bin/vrt520" "$@" \
        >"$work/lin.out" 2>"$work/lin.err") || ls=$?
    (cd "$work/win" && run_wine "$exe" "$@" >"$work/win.out" 2>"$work/win.err") || ws=$?
    if [ "$ls" = "$ws" ] &&
        cmp -s <(normalize "$work/lin.out") <(normalize "$work/win.out") &&
        cmp -s <(normalize "$work/lin.err") <(normalize "$work/win.err"); then
        pass "$what: exit status $ws, same output"
    else
        fail "$what: exit status $ls on Linux, $ws under wine"
        diff <(normalize "$work/lin.out"; normalize "$work/lin.err") \
            <(normalize "$work/win.out"; normalize "$work/win.err") | head -n 20 || true
    fi
}
same_as_linux "--version" --version
same_as_linux "--help" --help
same_as_linux "unknown command" frobnicate
same_as_linux "refused rate" set_clock 3e9
same_as_linux "set_clock without a port record" set_clock 1.5e9
same_as_linux "run without a port record" run
same_as_linux "load_wfm of a missing file" load_wfm missing.txt

echo "== The installer"
installer="${zip%.zip}.exe"
folder="$WINEPREFIX/drive_c/Program Files/VRT52000 Exerciser"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/VRT52000 Exerciser"
status=0
run_wine "$installer" /S >/dev/null 2>&1 || status=$?
version="$(run_wine "$folder/bin/vrt520.com" --version 2>&1)" || status=$?
if [ "$status" = 0 ] && [ "$version" = "$("$linux/bin/vrt520" --version)" ] &&
    [ -f "$menu/VRT52000 Exerciser.lnk" ] && [ -f "$folder/Uninstall.exe" ]; then
    pass "silent install: start-menu entry, uninstaller, the installed vrt520 --version"
else
    fail "silent install: exit status $status, \"$version\""
    ls -R "$folder" "$menu" || true
fi
run_wine "$folder/Uninstall.exe" /S >/dev/null 2>&1 || true
# The uninstaller carries on from a copy of itself in the temporary folder.
for _ in $(seq 100); do [ -e "$folder" ] || [ -e "$menu" ] || break; sleep 0.2; done
if [ ! -e "$folder" ] && [ ! -e "$menu" ]; then
    pass "silent uninstall: program folder and start-menu entry gone"
else
    fail "silent uninstall left files behind"
    ls -R "$folder" "$menu" || true
fi

echo "== Through COM1 to the simulated instrument"
awk 'BEGIN { for (i = 0; i < 3000; i++) printf "%d\n", 2048 + 2000 * sin(i * 6.283185307 / 3000) }' \
    >"$work/sine.txt"
cp "$work/sine.txt" "$work/lin/sine.txt"
cp "$work/sine.txt" "$work/win/sine.txt"
harness_sim "$linux" --capture "$work/capture"
# COM1 is the simulator's link, which follows its new pseudo-terminal after an unplug.
map_com_ports "$work/ports/COM1"
# The listing: wine names COM1 by its Windows path, Linux by the device's. Wine also lists the
# COM names that map_com_ports leaves without a device.
ls=0 ws=0
(VRT520_PORT_DIR="$work/ports" "$linux/bin/vrt520" ports >"$work/lin.out" 2>&1) || ls=$?
(run_wine "$exe" ports >"$work/win.out" 2>&1) || ws=$?
lin_com1="$(grep '^COM1  ' "$work/lin.out" | sed "s#  $work/ports/COM1#  <path>#")"
win_com1="$(grep '^COM1  ' "$work/win.out" | sed 's#  \\\\\.\\COM1#  <path>#')"
if [ "$ls" = 0 ] && [ "$ws" = 0 ] && [ "$lin_com1" = "COM1  <path>" ] &&
    [ "$win_com1" = "$lin_com1" ] && ! grep -qv '^COM\([0-9]*\)  \\\\\.\\COM\1$' "$work/win.out"; then
    pass "ports: exit status 0, COM1 listed as on Linux"
else
    fail "ports: exit status $ls on Linux, $ws under wine"
    cat "$work/lin.out" "$work/win.out"
fi
# What the simulator received since the last call.
taken=0
received() {
    sleep 0.3
    local size
    size="$(stat -c %s "$work/capture")"
    tail -c +$((taken + 1)) "$work/capture" | head -c $((size - taken)) >"$1"
    taken="$size"
}
same_wire() {
    local what="$1" expected="$2"
    shift 2
    local ls=0 ws=0
    (cd "$work/lin" && VRT520_PORT_DIR="$work/ports" "$linux/bin/vrt520" "$@" \
        >"$work/lin.out" 2>&1) || ls=$?
    received "$work/lin.wire"
    (cd "$work/win" && run_wine "$exe" "$@" >"$work/win.out" 2>&1) || ws=$?
    received "$work/win.wire"
    if [ "$ls" = "$ws" ] && [ -s "$work/win.wire" ] && cmp -s "$work/lin.wire" "$work/win.wire" &&
        { [ -z "$expected" ] || [ "$(printf '%b' "$expected")" = "$(cat "$work/win.wire")" ]; } &&
        cmp -s <(normalize "$work/lin.out") <(normalize "$work/win.out"); then
        pass "$what: exit status $ws, $(stat -c %s "$work/win.wire") bytes and $(wc -l <"$work/win.out") lines as on Linux"
    else
        fail "$what: exit status $ls on Linux, $ws under wine;" \
            "$(stat -c %s "$work/lin.wire") bytes on Linux, $(stat -c %s "$work/win.wire") under wine"
        diff <(normalize "$work/lin.out") <(normalize "$work/win.out") | head -n 20 || true
        cmp "$work/lin.wire" "$work/win.wire" || true
    fi
}
# The window: its start-up scan finds the instrument on COM1, its console shows replies.
# The window's last case unplugs the instrument (SIGUSR1: away for half a second, then back on
# a new pseudo-terminal) once it has made this file.
rm -f "$work/replug-now"
(while [ ! -e "$work/replug-now" ]; do sleep 0.1; done; kill -USR1 "$simpid") &
unplugger=$!
VRT520_REPLUG_FILE="Z:$work/replug-now" VRT520_CAPTURE_FILE="Z:$work/capture" \
    run_suite tst_comport "tst_comport, the window on COM1: an operator's day, and an unplug" \
    -platform offscreen
kill "$unplugger" 2>/dev/null || true
received "$work/window.wire"
# Every command asks where the instrument is first; on a port no record names, for its model.
same_wire "set_clock 1.5e9" 'get_model\nset_clock 2 600 0 2095\n' --port COM1 set_clock 1.5e9
same_wire "run" 'get_model\nrun\n' --port COM1 run
same_wire "stop" 'get_model\nstop\n' --port COM1 stop
same_wire "load_wfm3" '' --port COM1 load_wfm3 sine.txt
same_wire "load_wfm" '' --port COM1 load_wfm sine.txt
same_wire "setup, its reply read" 'get_model\nsetup 512 loop_1 255 trig_auto run\n' \
    --port COM1 setup 512 loop_1 255 trig_auto run
# init: the scan asks COM1 and records what answered, the same record on both systems.
same_wire "init" 'get_model\nget_sn\n' init
if cmp -s "$work/lin/vrt520_com_sn.lumivane" "$work/win/vrt520_com_sn.lumivane" &&
    [ "$(cat "$work/win/vrt520_com_sn.lumivane")" = "$(printf 'SN0001\r\nCOM1\r')" ]; then
    pass "init: the port record as on Linux"
else
    fail "init: the port record differs"
    od -c "$work/lin/vrt520_com_sn.lumivane" "$work/win/vrt520_com_sn.lumivane" || true
fi
same_wire "stop through the port record" 'get_sn\nstop\n' stop
echo "== Through ser2net on 127.0.0.1 to the same instrument"
# A port nobody listens on: a connection to it is refused.
free_port() {
    local p
    while :; do
        p=$((20000 + RANDOM % 30000))
        (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || break
    done
    echo "$p"
}
rport="$(free_port)"
printf '%s\n' "connection: &shared" "  accepter: telnet(rfc2217),tcp,127.0.0.1,$rport" \
    "  connector: serialdev,$work/ports/COM1,115200n81,local" "  options:" \
    "    kickolduser: false" >"$work/ser2net.yaml"
/usr/sbin/ser2net -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.out" 2>&1 &
s2npid=$!
harness_track "$s2npid"
# Listening (state 0A in /proc/net/tcp) without a connection, which would open the device.
listening="$(printf ':%04X 00000000:0000 0A' "$rport")"
for _ in $(seq 100); do grep -q "$listening" /proc/net/tcp && break; sleep 0.05; done
url="rfc2217://127.0.0.1:$rport"
# vrt520.exe through ser2net against the Linux vrt520 on the local port: the same bytes reach
# the instrument, and the logs differ in the port's name only.
same_wire_network() {
    local what="$1" expected="$2"
    shift 2
    local ls=0 ws=0
    (cd "$work/lin" && VRT520_PORT_DIR="$work/ports" "$linux/bin/vrt520" --port COM1 "$@" \
        >"$work/lin.out" 2>&1) || ls=$?
    received "$work/lin.wire.asked"
    (cd "$work/win" && run_wine "$exe" --port "$url" "$@" >"$work/win.out" 2>&1) || ws=$?
    received "$work/win.wire.asked"
    # Each asks where the instrument is first: the record names COM1 on both systems, so the
    # Linux side asks for its serial number and the URL (a port the record does not name) for
    # its model. The rest must be the same bytes.
    local lq wq
    lq="$(head -n 1 "$work/lin.wire.asked")"
    wq="$(head -n 1 "$work/win.wire.asked")"
    tail -n +2 "$work/lin.wire.asked" >"$work/lin.wire"
    tail -n +2 "$work/win.wire.asked" >"$work/win.wire"
    if [ "$what" != init ] && { [ "$lq" != get_sn ] || [ "$wq" != get_model ]; }; then
        ws="asked \"$lq\" on Linux, \"$wq\" under wine"
    fi
    if [ "$what" = init ]; then
        cp "$work/lin.wire.asked" "$work/lin.wire"
        cp "$work/win.wire.asked" "$work/win.wire"
    fi
    if [ "$ls" = "$ws" ] && [ -s "$work/win.wire" ] && cmp -s "$work/lin.wire" "$work/win.wire" &&
        { [ -z "$expected" ] || [ "$(printf '%b' "$expected")" = "$(cat "$work/win.wire")" ]; } &&
        cmp -s <(normalize "$work/lin.out" | sed 's#COM1#<port>#g') \
            <(normalize "$work/win.out" | sed "s#$url#<port>#g"); then
        pass "$what over $url: exit status $ws, $(stat -c %s "$work/win.wire") bytes and $(wc -l <"$work/win.out") lines as on the local port"
    else
        fail "$what over $url: exit status $ls on Linux, $ws under wine;" \
            "$(stat -c %s "$work/lin.wire") bytes on Linux, $(stat -c %s "$work/win.wire") under wine"
        diff <(normalize "$work/lin.out" | sed 's#COM1#<port>#g') \
            <(normalize "$work/win.out" | sed "s#$url#<port>#g") | head -n 20 || true
        cmp "$work/lin.wire" "$work/win.wire" || true
    fi
}
# Every byte value in the block, each next to each, and runs of 0xFF (the sample -1).
awk 'BEGIN { for (i = 0; i < 10000; i++) print (int(i / 256) % 2 == 0) ? (i % 256) * 257 : -1 }' \
    >"$work/lin/hostile.txt"
cp "$work/lin/hostile.txt" "$work/win/hostile.txt"
same_wire_network "set_clock 1.5e9" 'set_clock 2 600 0 2095\n' set_clock 1.5e9
same_wire_network "run" 'run\n' run
same_wire_network "stop" 'stop\n' stop
same_wire_network "setup, its reply read" 'setup 512 loop_1 255 trig_auto run\n' \
    setup 512 loop_1 255 trig_auto run
same_wire_network "load_wfm3" '' load_wfm3 sine.txt
same_wire_network "load_wfm, a block of 0xFF and control bytes" '' load_wfm hostile.txt
same_wire_network "init" 'get_model\nget_sn\n' init
if [ "$(cat "$work/win/vrt520_com_sn.lumivane")" = "$(printf 'SN0001\r\n%s\r' "$url")" ]; then
    pass "init --port $url: the port record holds the URL"
else
    fail "init --port $url: the port record holds something else"
    od -c "$work/win/vrt520_com_sn.lumivane" || true
fi
same_wire "stop through the port record (the URL under wine)" 'get_sn\nstop\n' stop
# Faults, said alike on both systems, and nothing sent.
same_fault() {
    local what="$1" port="$2" reason="$3" ls=0 ws=0
    (cd "$work/lin" && "$linux/bin/vrt520" -q --port "$port" run >/dev/null 2>"$work/lin.err") || ls=$?
    (cd "$work/win" && run_wine "$exe" -q --port "$port" run >/dev/null 2>"$work/win.err") || ws=$?
    received "$work/fault.wire"
    if [ "$ls" = 1 ] && [ "$ws" = 1 ] && [ ! -s "$work/fault.wire" ] &&
        grep -q "$reason" "$work/win.err" && cmp -s "$work/lin.err" "$work/win.err"; then
        pass "$what: exit status 1, \"$(cat "$work/win.err")\" as on Linux, nothing sent"
    else
        fail "$what: exit status $ls on Linux, $ws under wine"
        cat "$work/lin.err" "$work/win.err"
    fi
}
same_fault "a refused connection" "rfc2217://127.0.0.1:$(free_port)" "connection refused"
exec 5<>"/dev/tcp/127.0.0.1/$rport"
sleep 0.3
same_fault "another client holds the port" "$url" "busy: the server serves another client"
exec 5>&-
sleep 0.3
# The window: the record names the network port, the start-up finds the instrument there and
# the console shows its replies.
VRT520_TEST_PORT="$url" run_suite tst_comport "tst_comport, the window on $url" -platform offscreen
received "$work/window.wire"
kill "$s2npid" 2>/dev/null
wait "$s2npid" 2>/dev/null || true
s2npid=

# An instrument that answers late: the reply is read on the retry.
kill "$simpid" 2>/dev/null
wait "$simpid" 2>/dev/null || true
rm -f "$work/capture"
taken=0
harness_sim "$linux" --delay 70 --capture "$work/capture"
map_com_ports "$(head -n 1 "$work/sim.out")"
# Whether the first read or the retry gets it depends on the machine's load, on both systems.
ws=0
(cd "$work/win" && run_wine "$exe" --port COM1 setup 512 loop_1 255 trig_auto \
    >"$work/win.out" 2>&1) || ws=$?
received "$work/win.wire"
if [ "$ws" = 0 ] && [ "$(cat "$work/win.wire")" = "$(printf 'get_model\nsetup 512 loop_1 255 trig_auto ')" ] &&
    grep -q '^COM1 response = "OK' "$work/win.out"; then
    pass "setup against an instrument answering 70 ms late: its reply read under wine"
else
    fail "setup against an instrument answering 70 ms late: exit status $ws"
    cat "$work/win.out"
    od -c "$work/win.wire" | head -n 5
fi

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
