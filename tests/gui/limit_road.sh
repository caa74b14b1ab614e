#!/usr/bin/env bash
# limit_road.sh PROGRAM XSHOT XCLOSE OUTDIR: under Xvfb, a scan of the demo machine with the
# found-entry limit set to 1; the limit's dialog comes up and is closed by its title bar's close
# button (XCLOSE sends what a window manager sends for that click). The scan must go on to its end:
# the end-of-scan hint comes and the stored count of the last scan is above the limit. "Save the found
# entries" over an existing file asks before replacing it, and No keeps it. A second start
# answers OK: the scan stops at the limit (the stored count is the limit); then a double click on the
# group list puts the groups in a row at the top. Pictures are kept in OUTDIR.
# Run it inside xvfb-run (a screen of 1600x1000). A fresh home holds the demo machine and the
# settings.
set -u
program=$1
xshot=$2
xclose=$3
out=$4
mkdir -p "$out"
rm -f "$out"/*.png
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data WINEPREFIX= QT_QPA_PLATFORM=xcb
failed=0
pid=
main=
wx=0
wy=0

fail() { echo "FAILED: $*"; failed=1; }
shot() { "$xshot" "$out/$1.png" 2>/dev/null || fail "no picture $1"; }
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; sleep "${3:-1}"; }
ini_file() { find "$home" -name CVN.ini | head -1; }
ini() { iconv -f utf-16 -t utf-8 "$(ini_file)" 2>/dev/null | tr -d '\r'; }

# A shown window of the program other than the main window (a dialog); empty when none comes.
wait_dialog() {
    local seconds=$1 skip=${2:-}
    for _ in $(seq 1 $((seconds * 5))); do
        for w in $(xdotool search --onlyvisible --name 'Corvenna' 2>/dev/null); do
            [ "$w" = "$main" ] && continue
            [ -n "$skip" ] && [ "$w" = "$skip" ] && continue
            echo "$w"
            return 0
        done
        sleep 0.2
    done
    return 1
}

# The first start makes the machine and the settings file; then the limit goes to 1.
"$program" --screenshot "$out/00-first.png" > "$out/program-first.log" 2>&1 || fail "the first start failed"
file=$(ini_file)
[ -n "$file" ] || { fail "no settings file after the first start"; exit 1; }
ini | awk '
    /^\[/ { if (inRegFix && !done) { print "iWarningTotalFoundEntries=1"; done = 1 } inRegFix = ($0 == "[RegFix]") }
    inRegFix && /^(iWarningTotalFoundEntries|bWarningTotalFoundEntries)=/ { next }
    { print }
    END {
        if (!done) { if (!inRegFix) print "[RegFix]"; print "iWarningTotalFoundEntries=1" }
    }' | sed 's/$/\r/' > "$out/CVN.ini.utf8"
{ printf '\xff\xfe'; iconv -f utf-8 -t utf-16le "$out/CVN.ini.utf8"; } > "$file"
rm -f "$out/CVN.ini.utf8"
ini | grep -q '^iWarningTotalFoundEntries=1$' || fail "the limit was not written"

"$program" > "$out/program.log" 2>&1 &
pid=$!
for _ in $(seq 1 150); do
    main=$(xdotool search --name '^Corvenna' 2>/dev/null | head -1)
    [ -n "$main" ] && break
    sleep 0.2
done
[ -n "$main" ] || { fail "no window"; exit 1; }
sleep 4 # the splash closes 2.5 s after the first idle moment
eval "$(xdotool getwindowgeometry --shell "$main")"
wx=$X
wy=$Y
size="${WIDTH}x${HEIGHT}"
shot 01-home
click 200 100 2 # the scan-and-fix tile
click 178 534   # Next: the scan
limit=$(wait_dialog 60) || { fail "the limit's dialog did not come"; shot 02-no-limit-dialog; }
if [ -n "$limit" ]; then
    sleep 1
    shot 02-limit-dialog
    "$xclose" "$limit" || fail "the close request was not sent"
    sleep 1
    xdotool search --onlyvisible --name 'Corvenna' 2>/dev/null | grep -qx "$limit" &&
        fail "the limit's dialog stayed after its close button"
    hint=$(wait_dialog 120 "$limit") || fail "no end-of-scan hint: the scan did not go on to its end"
    if [ -n "$hint" ]; then
        sleep 1
        shot 03-end-of-scan
        xdotool key Return
        sleep 1
    fi
fi
shot 04-results

# "Save the found entries" over a file that exists: the dialog asks first, and No keeps the file.
# (On the machine's drive C, where the program writes it when told to.)
drive=$(find "$home" -type d -name drive_c | head -1)
[ -n "$drive" ] || fail "no drive C in the machine"
existing=${drive:-$home}/found.txt
printf 'keep me' > "$existing"
xdotool mousemove $((wx + 560)) $((wy + 160)) click 1
sleep 0.5
xdotool click 3 # the entry menu
sleep 1.5
shot 04b-entry-menu
click 680 237 2 # its "Save the found entries in a text file..."
save=$(wait_dialog 10) || fail "no file dialog for saving the found entries"
if [ -n "$save" ]; then
    xdotool type --delay 20 "$existing"
    xdotool key Return
    sleep 1.5
    if question=$(wait_dialog 10 "$save"); then
        shot 04c-replace-question
        xdotool key Return # No, the question's default
        sleep 1
    else
        fail "the file was replaced without a question"
        shot 04c-no-question
    fi
    xdotool search --onlyvisible --name 'Corvenna' 2>/dev/null | grep -qx "$save" && xdotool key Escape
    sleep 1
fi
[ "$(cat "$existing")" = "keep me" ] || fail "the existing file was replaced after No"

# Closes through the help menu (its Exit item, E&xit) and waits for the end.
click $((${size%x*} - 50)) 20
xdotool key x
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
    fail "the program did not end from the help menu's Exit"
    kill "$pid"
fi
wait "$pid" 2>/dev/null
found=$(ini | sed -n 's/^LastScanEntriesFound=//p' | head -1)
[ "${found:-0}" -gt 1 ] || fail "the scan stopped at the limit (LastScanEntriesFound=${found:-missing})"
echo "found after the close button: ${found:-none}"

# Second start: OK at the limit's question stops the scan there, and nothing past the limit comes
# in after it. Then a double click on the group list puts the groups in a row at the top.
"$program" > "$out/program-ok.log" 2>&1 &
pid=$!
main=
for _ in $(seq 1 150); do
    main=$(xdotool search --name '^Corvenna' 2>/dev/null | head -1)
    [ -n "$main" ] && break
    sleep 0.2
done
[ -n "$main" ] || { fail "no window at the second start"; exit 1; }
sleep 4
eval "$(xdotool getwindowgeometry --shell "$main")"
wx=$X
wy=$Y
click 200 100 2 # the scan-and-fix tile
click 178 534   # Next: the scan
limit=$(wait_dialog 60) || { fail "the limit's dialog did not come at the second start"; shot 05-no-limit-dialog; }
if [ -n "$limit" ]; then
    sleep 1
    xdotool key Return # OK, the default button: stop here
    sleep 2
    # The end-of-scan hint may follow; it is answered.
    if hint=$(wait_dialog 10 "$limit"); then
        shot 05-end-after-ok
        xdotool key Return
        sleep 1
    fi
fi
shot 06-stopped-at-the-limit
click 150 216 0.3 # a group of the group list
xdotool click --repeat 2 --delay 80 1
sleep 2
shot 07-groups-at-top
click $((${size%x*} - 50)) 20
xdotool key x
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
    fail "the program did not end from the help menu's Exit (second start)"
    kill "$pid"
fi
wait "$pid" 2>/dev/null
found=$(ini | sed -n 's/^LastScanEntriesFound=//p' | head -1)
[ "${found:-0}" -eq 1 ] || fail "OK at the limit did not stop at it (LastScanEntriesFound=${found:-missing})"
ini | grep -q '^PListBoxGroupsAtTop=1$' || fail "the double click did not put the groups at the top"
echo "found after OK at the limit: ${found:-none}; pictures in $out"
exit "$failed"
