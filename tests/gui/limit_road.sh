#!/usr/bin/env bash
# limit_road.sh PROGRAM XSHOT XCLOSE OUTDIR: under Xvfb, a scan of the demo machine with the
# found-entry limit set to 1; the limit's dialog comes up and is closed by its title bar's close
# button (XCLOSE sends what a window manager sends for that click). The scan must go on to its end:
# the end-of-scan hint comes and the stored count of the last scan is above the limit. "Save the found
# entries" over an existing file asks before replacing it, and No keeps it. A second start
# answers OK: the scan stops at the limit (the stored count is the limit); then a double click on the
# group list puts the groups in a row at the top. Pictures are kept in OUTDIR.
# It starts an Xvfb of its own (a screen of 1600x1000). A fresh home holds the demo machine and the
# settings.
set -u
program=$1
xshot=$2
xclose=$3
out=$4
# shellcheck source=road_lib.sh
. "$(dirname "$0")/road_lib.sh"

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

start close-button || exit 1
shot 01-home
click 200 100 # the scan-and-fix tile
enabled 140 522 80 24 60 || fail "the scan-and-fix page did not come"
click 178 534 # Next: the scan
limit=$(wait_dialog 120) || { fail "the limit's dialog did not come"; shot 02-no-limit-dialog; }
if [ -n "$limit" ]; then
    shot 02-limit-dialog
    "$xclose" "$limit" || fail "the close request was not sent"
    wait_gone "$limit" || fail "the limit's dialog stayed after its close button"
    hint=$(wait_dialog 180 "$limit") || fail "no end-of-scan hint: the scan did not go on to its end"
    if [ -n "$hint" ]; then
        shot 03-end-of-scan
        xdotool key Return
        wait_gone "$hint" || fail "Enter left the end-of-scan hint open"
    fi
fi
enabled 140 522 80 24 60 || fail "the Next button was not enabled after the scan"
settle 30 || fail "the page did not settle after the scan"
shot 04-results

# "Save the found entries" over a file that exists: the dialog asks first, and No keeps the file.
# (On the machine's drive C, where the program writes it when told to.)
drive=$(find "$home" -type d -name drive_c | head -1)
[ -n "$drive" ] || fail "no drive C in the machine"
existing=${drive:-$home}/found.txt
printf 'keep me' > "$existing"
xdotool mousemove $((wx + 560)) $((wy + 160)) click 1
settle
xdotool click 3 # the entry menu
menu=$(popup none 30) || fail "no entry menu"
shot 04b-entry-menu
click 680 237 # its "Save the found entries in a text file..."
[ -z "$menu" ] || wait_gone "$menu" || fail "the entry menu stayed"
save=$(wait_dialog 30) || fail "no file dialog for saving the found entries"
if [ -n "$save" ]; then
    settle
    xdotool type --delay 20 "$existing"
    xdotool key Return
    if question=$(wait_dialog 30 "$save"); then
        shot 04c-replace-question
        xdotool key Return # No, the question's default
        wait_gone "$question" || fail "Enter left the question open"
    else
        fail "the file was replaced without a question"
        shot 04c-no-question
    fi
    if xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$save"; then
        xdotool key Escape
        wait_gone "$save" || fail "Esc left the file dialog open"
    fi
fi
[ "$(cat "$existing")" = "keep me" ] || fail "the existing file was replaced after No"

close_program "the close-button road"
found=$(ini | sed -n 's/^LastScanEntriesFound=//p' | head -1)
[ "${found:-0}" -gt 1 ] || fail "the scan stopped at the limit (LastScanEntriesFound=${found:-missing})"
echo "found after the close button: ${found:-none}"

# Second start: OK at the limit's question stops the scan there, and nothing past the limit comes
# in after it. Then a double click on the group list puts the groups in a row at the top.
start ok || exit 1
click 200 100 # the scan-and-fix tile
enabled 140 522 80 24 60 || fail "the scan-and-fix page did not come at the second start"
click 178 534 # Next: the scan
limit=$(wait_dialog 120) || { fail "the limit's dialog did not come at the second start"; shot 05-no-limit-dialog; }
if [ -n "$limit" ]; then
    xdotool key Return # OK, the default button: stop here
    wait_gone "$limit" || fail "Enter left the limit's dialog open"
    # The end-of-scan hint may follow; it is answered. The scan has ended when Next is enabled.
    enabled 140 522 80 24 60 || fail "the Next button was not enabled after the stop"
    if hint=$(wait_dialog 5 "$limit"); then
        shot 05-end-after-ok
        xdotool key Return
        wait_gone "$hint" || fail "Enter left the end-of-scan hint open"
    fi
fi
settle 30 || fail "the page did not settle after the stop"
shot 06-stopped-at-the-limit
part groups-before 0 120 420 400
xdotool mousemove $((wx + 150)) $((wy + 216)) click --repeat 2 --delay 80 1 # a group of the group list
changed "$out/groups-before.png" 0 120 420 400 30 || fail "the double click changed nothing"
shot 07-groups-at-top
close_program "the second start"
found=$(ini | sed -n 's/^LastScanEntriesFound=//p' | head -1)
[ "${found:-0}" -eq 1 ] || fail "OK at the limit did not stop at it (LastScanEntriesFound=${found:-missing})"
ini | grep -q '^PListBoxGroupsAtTop=1$' || fail "the double click did not put the groups at the top"
echo "found after OK at the limit: ${found:-none}; pictures in $out"
exit "$failed"
