# Sourced by the wine scripts, which set $wine and $work.
# Wine gives every /dev/ttyS* it finds a COM name (COM1 is /dev/ttyS0, often the machine's
# serial console). Naming COM1 to COM255 in the registry pushes those past COM255, where
# neither a scan nor a listing looks: COM1 gets the device given (none when empty).
map_com_ports() {
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
        printf '"COM1"="%s"\r\n' "$1"
        for n in $(seq 2 255); do printf '"COM%d"=""\r\n' "$n"; done
    } >"$work/ports.reg"
    "$wine" regedit /S "Z:$work/ports.reg" >/dev/null 2>&1
    /usr/lib/wine/wineserver -k
}
