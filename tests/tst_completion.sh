#!/usr/bin/env bash
# The bash completion of vrt520, run as bash runs it for a word being typed.
# usage: tst_completion.sh COMPLETION_FILE
set -uo pipefail
source "$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir ports waves
touch wave.txt notes.dat waves/sine.txt script.py
ln -s /dev/null ports/COM3
export VRT520_PORT_DIR="$scratch/ports"
failures=0

# expect "WORDS..." "EXPECTED REPLY": the last word is the one being completed.
expect() {
    local want=$2
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _vrt520
    local got="${COMPREPLY[*]}"
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$1' gave '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

expect "vrt520 " "init set_clock setup load_wfm load_wfm3 run stop ports gen exec fs"
expect "vrt520 fs " "ls cat get put rm mkdir"
expect "vrt520 -q fs p" "put"
expect "vrt520 fs put s" "script.py"
expect "vrt520 fs get main.py w" "wave.txt waves"
expect "vrt520 fs cat " ""
expect "vrt520 exec " "-f"
expect "vrt520 exec -f " "ports/ waves/ script.py"
expect "vrt520 lo" "load_wfm load_wfm3"
expect "vrt520 --q" "--quiet"
expect "vrt520 -" "-q --quiet --port --sn -h --help -V --version"
expect "vrt520 --port C" "COM3"
expect "vrt520 --port COM3 r" "run"
expect "vrt520 -q load_wfm " "ports/ waves/ wave.txt"
expect "vrt520 load_wfm3 waves/" "waves/sine.txt"
expect "vrt520 load_wfm wave.txt " ""
expect "vrt520 setup 512 loop" "loop_1 loop_inf"
expect "vrt520 setup 512 loop_1 255 trig_a" "trig_auto"
expect "vrt520 --sn " ""
expect "vrt520 gen s" "sine square saw-up saw-down"
expect "vrt520 gen sine --f" "--frequency --formula"
expect "vrt520 gen sine --bits " "9 12 16"
expect "vrt520 gen sine --samples " ""
expect "vrt520 gen sine -o w" "waves/ wave.txt"
[ "$failures" -eq 0 ] && echo "all completions as expected"
exit $((failures > 0))
