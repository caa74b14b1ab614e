#!/usr/bin/env bash
# xdotool_road.sh PROGRAM XSHOT OUTDIR: drives the real program under Xvfb as a user does, with
# clicks on what is drawn and keys, and keeps a picture of every step in OUTDIR:
#   the scan-and-fix page from its home tile, a scan of the demo machine, an entry checked and
#   unchecked by its drawn box, type-ahead in the entries, the Filter button, the fix; the search
#   page (a search, the user's own text for a match, the fix) and home again, where the scan tile
#   is unchanged and the search strings are listed; the about box, the close from the help menu;
#   then five starts, after which the stored size is unchanged; then, on a fresh machine, a run
#   entry excluded in the settings, a scan and the default fix, which leave the excluded value alone.
# It starts an Xvfb of its own (a screen of 1600x1000). A fresh home holds the demo machine and the
# settings. Steps of the program's frame (start, close, size, fix result) fail the test; steps of
# the page's own controls are reported ("page step failed") and fail it only with CVN_ROAD_STRICT=1.
set -u
program=$1
xshot=$2
out=$3
# shellcheck source=road_lib.sh
. "$(dirname "$0")/road_lib.sh"
pagefailed=0

pagefail() { echo "page step failed: $*"; pagefailed=1; }
# A part of the window (coordinates in the window), for comparisons.
part() { "$xshot" "$out/$1.png" $((wx + $2)) $((wy + $3)) "$4" "$5" 2>/dev/null; }
stored_size() { ini | grep -E '^Form(Width|Height)=' | head -2 | tr '\n' ' '; }

# --- The scan-and-fix road ----------------------------------------------------------------------
start road || exit 1
shot 01-home
click 200 100 2 # the scan-and-fix tile
shot 02-categories
click 178 534 8 # Next: the scan
shot 03-scanned
xdotool key Return # "The scan has finished"
sleep 1
part box-before 298 139 8 8
click 302 143 # the first entry's drawn check box (right of the group list)
part box-after 298 139 8 8
shot 04-checked-by-box
click 302 143
part box-again 298 139 8 8
shot 05-unchecked-by-box
if cmp -s "$out/box-before.png" "$out/box-after.png"; then
    pagefail "a click on an entry's drawn check box does not toggle it"
elif ! cmp -s "$out/box-before.png" "$out/box-again.png"; then
    pagefail "a second click on the drawn check box does not bring the entry back"
fi
click 225 160 # the entry list has the focus
xdotool type --delay 120 "Last"
sleep 1
shot 06-type-ahead
click 262 112 2 # the Filter button
shot 07-filter
click 262 112 # and again: the filter window goes
shot 07b-filter-closed
click 178 534 2 # Next: the fix step
shot 08-fix-step
click 178 534 6 # Fix
shot 09-fixed
click 178 534 2 # Finish: home again
shot 10-home-after-fix
part scan-tile-before 16 72 393 83
part search-tile-before 441 202 393 83

# --- The search road: a search, the user's own text for one match, the fix, home again ----------
click 600 240 3 # the search tile
shot 14-search
click 540 112 # the field for a new string
xdotool type --delay 80 "lumen"
xdotool key Return # adds it to the list
sleep 1
click 178 534 8 # Search
xdotool key Return # "The scan has finished"
sleep 1
shot 15-search-results
click 94 235 # the correction link of the second match (FriendlyAppName = ...Lumen Media...)
shot 16-correction-menu
xdotool key Up Return # its last item: "Replace by a text of your own..."
sleep 1
shot 17-own-text
xdotool key ctrl+a
xdotool type --delay 80 "Mosaic"
xdotool key Return
sleep 1
shot 18-own-text-chosen
click 178 534 2 # Next: the fix step
click 178 534 6 # Fix
shot 19-search-fixed
click 178 534 3 # Finish: home again
shot 20-home-after-search
part scan-tile-after 16 72 393 83
part search-tile-after 441 202 393 83
cmp -s "$out/scan-tile-before.png" "$out/scan-tile-after.png" ||
    fail "the search changed the scan tile of the home page (a search is no registry scan)"
cmp -s "$out/search-tile-before.png" "$out/search-tile-after.png" &&
    fail "the home page lists no search strings after a search"
[ -n "$(ls "$home"/data/corvenna/machine/drive_c/ProgramData/CVN_Backups/*.reg 2>/dev/null)" ] ||
    fail "no undo file was written for the search fix"
click $((${size%x*} - 50)) 20
xdotool key a # About
sleep 2
shot 11-about
xdotool key Return
sleep 1
close_program "the road"
corrected=$(ini | sed -n 's/^LastScanEntriesCorrected=//p')
[ "${corrected:-0}" -gt 0 ] || fail "the fix corrected nothing (LastScanEntriesCorrected=${corrected:-missing})"
first=$(stored_size)
[ -n "$first" ] || fail "no size was stored"
echo "after the road: $first (window $size), corrected: ${corrected:-none}"

# --- Five starts keep the stored size -----------------------------------------------------------
for run in 1 2 3 4 5; do
    start "start-$run" || break
    [ "$run" = 1 ] && shot 12-start-1
    close_program "start $run"
    now=$(stored_size)
    [ "$now" = "$first" ] || fail "start $run stored \"$now\" instead of \"$first\""
done
shot 13-after-five-starts

# --- An exclusion the user adds is honoured: a fresh machine, the run entry LumenAgent (its file is
# missing) excluded in the settings, a scan, the default fix: the value stays, in no undo file.
export XDG_DATA_HOME=$home/data2
if start exclusion; then
    click 715 20 3 # Settings
    click 106 161 2 # Excluded registry entries
    click 279 225 # Run entries
    click 638 69 2 # Add
    shot 21-exclusion-add
    xdotool key shift+Tab # the root key
    xdotool type --delay 60 "HKEY_CURRENT_USER"
    xdotool key Tab
    xdotool type --delay 30 'Software\Microsoft\Windows\CurrentVersion\Run'
    xdotool key Tab
    xdotool type --delay 60 "LumenAgent"
    sleep 1
    shot 22-exclusion-filled
    xdotool key Return # OK
    sleep 1
    shot 23-exclusion-listed
    click 529 457 2 # the settings' OK
    click 200 100 2 # the scan-and-fix tile
    click 178 534 8 # Next: the scan
    xdotool key Return # "The scan has finished"
    sleep 1
    shot 24-rescanned
    click 178 534 2 # Next: the fix step
    click 178 534 6 # Fix with the default choices
    shot 25-fixed-with-exclusion
    click 178 534 2 # Finish
    close_program "the exclusion road"
    machine=$home/data2/corvenna/machine
    grep -q '"LumenAgent"=' "$machine/user.reg" || fail "the excluded run entry LumenAgent was deleted by the fix"
    for undo in "$machine"/drive_c/ProgramData/CVN_Backups/*.reg; do
        [ -f "$undo" ] || continue
        iconv -f utf-16 -t utf-8 "$undo" 2>/dev/null | grep -q LumenAgent &&
            fail "the excluded run entry LumenAgent was listed and changed ($(basename "$undo"))"
    done
fi

echo "pictures in $out"
if [ "$pagefailed" = 1 ] && [ "${CVN_ROAD_STRICT:-0}" = 1 ]; then
    failed=1
fi
exit "$failed"
