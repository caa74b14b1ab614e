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
stored_size() { ini | grep -E '^Form(Width|Height)=' | head -2 | tr '\n' ' '; }
# The wizard's Next button (Next, Search, Fix, Finish) and the page's header with its step.
next_button() { echo 140 522 80 24; }
# The page has come, or its step is done, when the Next button is drawn enabled.
next_enabled() {
    # shellcheck disable=SC2046
    enabled $(next_button) "${2:-60}" || fail "$1: the Next button was not enabled"
}
# Clicks the Next button and waits until it is drawn anew (its caption, or disabled while the step
# runs), then enabled again: the step it started is done.
next_step() {
    # shellcheck disable=SC2046
    click_until 178 534 $(next_button) 60 "$1"
    next_enabled "$1" "${2:-120}"
}
# The box at the end of a scan or search: waited for, pictured as $2, answered with Enter and gone;
# then the results are drawn.
end_of_scan() {
    local box
    box=$(wait_dialog 180) || { fail "$1: no box at the end within 3 minutes"; return 1; }
    shot "$2"
    xdotool key Return
    wait_gone "$box" || fail "$1: Enter left the end's box open"
    next_enabled "$1"
    settle 30 || fail "$1: the page did not settle"
}

# --- The scan-and-fix road ----------------------------------------------------------------------
start road || exit 1
shot 01-home
click 200 100 # the scan-and-fix tile
next_enabled "the scan-and-fix page"
shot 02-categories
click 178 534 # Next: the scan
end_of_scan "the scan" 03-scanned
part box-before 298 139 8 8
click 302 143 # the first entry's drawn check box (right of the group list)
changed "$out/box-before.png" 298 139 8 8 15
part box-after 298 139 8 8
shot 04-checked-by-box
click 302 143
changed "$out/box-after.png" 298 139 8 8 15
part box-again 298 139 8 8
shot 05-unchecked-by-box
if cmp -s "$out/box-before.png" "$out/box-after.png"; then
    pagefail "a click on an entry's drawn check box does not toggle it"
elif ! cmp -s "$out/box-before.png" "$out/box-again.png"; then
    pagefail "a second click on the drawn check box does not bring the entry back"
fi
click 225 160 # the entry list has the focus
xdotool type --delay 120 "Last"
settle
shot 06-type-ahead
click 262 112 # the Filter button
settle
shot 07-filter
click 262 112 # and again: the filter window goes
settle
shot 07b-filter-closed
next_step "Next to the fix step"
shot 08-fix-step
next_step "Fix" 180
shot 09-fixed
click_until 178 534 0 0 "${size%x*}" 80 60 "Finish" # home again
settle
shot 10-home-after-fix
part scan-tile-before 16 72 393 83
part search-tile-before 441 202 393 83

# --- The search road: a search, the user's own text for one match, the fix, home again ----------
click 600 240 # the search tile
next_enabled "the search page"
shot 14-search
click 540 112 # the field for a new string
xdotool type --delay 80 "lumen"
xdotool key Return # adds it to the list
settle
click 178 534 # Search
end_of_scan "the search" 15-search-results
click 94 235 # the correction link of the second match (FriendlyAppName = ...Lumen Media...)
menu=$(popup none 30) || fail "the correction link shows no menu"
shot 16-correction-menu
xdotool key Up Return # its last item: "Replace by a text of your own..."
[ -z "$menu" ] || wait_gone "$menu" || fail "the correction menu stayed"
own=$(popup none 30) || fail "no box for a text of one's own"
shot 17-own-text
xdotool key ctrl+a
xdotool type --delay 80 "Mosaic"
xdotool key Return
[ -z "$own" ] || wait_gone "$own" || fail "the box for a text of one's own stayed"
settle
shot 18-own-text-chosen
next_step "Next to the search's fix step"
next_step "the search's Fix" 180
shot 19-search-fixed
click_until 178 534 0 0 "${size%x*}" 80 60 "the search's Finish" # home again
settle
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
menu=$(popup none 30) || fail "the help menu did not open"
xdotool key a # About
[ -z "$menu" ] || wait_gone "$menu" || fail "the help menu stayed"
about=$(popup none 30) || fail "no about box"
shot 11-about
xdotool key Return
[ -z "$about" ] || wait_gone "$about" || fail "Enter left the about box open"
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
    click 715 20 # Settings
    settings=$(popup none 30) || fail "no settings dialog"
    settle
    click 106 161 # Excluded registry entries
    settle
    click 279 225 # Run entries
    settle
    click 638 69 # Add
    add=$(popup "${settings:-none}" 30) || fail "no dialog to add an exclusion"
    shot 21-exclusion-add
    xdotool key shift+Tab # the root key
    xdotool type --delay 60 "HKEY_CURRENT_USER"
    xdotool key Tab
    xdotool type --delay 30 'Software\Microsoft\Windows\CurrentVersion\Run'
    xdotool key Tab
    xdotool type --delay 60 "LumenAgent"
    settle
    shot 22-exclusion-filled
    xdotool key Return # OK
    [ -z "$add" ] || wait_gone "$add" || fail "OK left the exclusion's dialog open"
    settle
    shot 23-exclusion-listed
    click 529 457 # the settings' OK
    [ -z "$settings" ] || wait_gone "$settings" || fail "OK left the settings open"
    click 200 100 # the scan-and-fix tile
    next_enabled "the scan-and-fix page after the settings"
    click 178 534 # Next: the scan
    end_of_scan "the scan with the exclusion" 24-rescanned
    next_step "Next to the fix step with the exclusion"
    next_step "Fix with the default choices" 180
    shot 25-fixed-with-exclusion
    click_until 178 534 0 0 "${size%x*}" 80 60 "Finish after the exclusion"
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
