#!/bin/bash
# `scan --export` words each entry as the scan-and-fix page draws it: an application path's Path naming a
# missing folder reads "Invalid path: Path = C:\GoneFolder" (the value's name, then its data), never the
# data in the name's place with nothing after it; every category's header counts its entries.
. "$(dirname "$0")/common.sh"
cp -a "$demo" "$work/m"
m=$work/m
apps='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\App Paths'
set_value_in "$m" "$apps\gone.exe" Path REG_SZ 'C:\GoneFolder'
set_value_in "$m" "$apps\barapp.exe" '' REG_SZ 'C:\Program Files\Bar\barapp.exe'
set_value_in "$m" "$apps\barapp.exe" Path REG_SZ 'C:\Program Files\Bar\'

"$dev" scan --machine "$m" --export "$work/found.txt" > "$work/out.txt" 2> "$work/err.txt" ||
    { echo "scan --export failed: $(cat "$work/err.txt")"; exit 1; }
iconv -f UTF-16 -t UTF-8 "$work/found.txt" | tr -d '\r' > "$work/found.utf8" || { echo "the export is no UTF-16 text"; exit 1; }
f=$work/found.utf8

grep -qxF 'Invalid path: Path = C:\GoneFolder' "$f" || { echo "the missing folder is not worded as the page words it"; fail=1; }
grep -qxF 'Invalid path: Path = C:\Program Files\Bar\' "$f" || { echo "the folder of barapp.exe is not worded as the page words it"; fail=1; }
if grep -q 'C:\\GoneFolder = $' "$f"; then
    echo "the data stands in the name's place: $(grep 'C:\\GoneFolder = $' "$f")"; fail=1
fi
# No value line ends in " = " with nothing after it, nor with a title's colon and nothing after it.
if grep -nE '^(Invalid path|Program not found): .* = ?$' "$f" > "$work/bad.txt"; then
    echo "value lines without their data:"; cat "$work/bad.txt"; fail=1
fi
# Each header counts the entries listed under it.
awk '
    /^ \*\*\* / { if (h != "") check(); h = $0; n = 0; next }
    /^[0-9]+     / { n++ }
    function check() { c = h; sub(/.*: /, "", c); if (c + 0 != n) { print "header counts " c ", " n " listed: " h; bad = 1 } }
    END { if (h != "") check(); exit bad }
' "$f" || fail=1
exit $fail
