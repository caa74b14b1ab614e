#!/bin/bash
# `cvn-dev fix --all` on a copy of the demo machine, one category at a time: every entry is checked
# first (the medium-risk ones too, which no fix checks by default), every finding is corrected, a
# scan of the category then lists nothing, and importing the undo file gives back the registry as
# it was. The application paths hold a key without any value, keys whose file is missing and one
# whose Path names a missing folder. (The demo's lumen.exe loses its Path first: deleting only the
# default value of a key whose Path names a folder that lacks the program leaves a key that a
# second scan rightly finds as a new entry.) The dumps are compared sorted: a value taken back is
# added to its key again, after the values that stayed.
. "$(dirname "$0")/common.sh"
prepare() { # the copy of the demo machine, with more application paths
    rm -rf "$work/m"
    cp -a "$demo" "$work/m"
    local apps='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\App Paths'
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
        "[$apps\lumen.exe]" '"Path"=-' '' \
        "[$apps\ghostfile.exe]" '@="C:\\Gone\\ghostfile.exe"' '' \
        "[$apps\ghostpath.exe]" '"Path"="C:\\Gone"' '@="C:\\Gone\\ghostpath.exe"' '' \
        "[$apps\ghostempty.exe]" > "$work/plant.reg"
    "$dev" reg import --machine "$work/m" "$work/plant.reg" > /dev/null
}
run() { # category prefix, then the number of findings the machine has there
    local category=$1 expect=$2
    rm -rf "$work/$category.reg"
    prepare || { echo "$category: cannot prepare the machine"; fail=1; return; }
    "$dev" reg dump --machine "$work/m" | sort > "$work/before.txt" || { echo "$category: cannot dump"; fail=1; return; }
    "$dev" scan --machine "$work/m" --categories "$category" > "$work/found.txt"
    local found
    found=$(wc -l < "$work/found.txt")
    [ "$found" -eq "$expect" ] || { echo "$category: $found findings, $expect expected"; cat "$work/found.txt"; fail=1; }
    if ! "$dev" fix --all --machine "$work/m" --categories "$category" --undo "$work/$category.reg" > "$work/out.txt"; then
        echo "$category: the fix failed"; cat "$work/out.txt"; fail=1; return
    fi
    local checked corrected failed together
    checked=$(sed -n 's/^checked\t//p' "$work/out.txt")
    corrected=$(sed -n 's/^corrected\t//p' "$work/out.txt")
    failed=$(sed -n 's/^failed\t//p' "$work/out.txt")
    together=$(sed -n 's/^together\t//p' "$work/out.txt")
    [ "$checked" = "$found" ] || { echo "$category: $checked checked of $found"; cat "$work/out.txt"; fail=1; }
    [ "$failed" = 0 ] || { echo "$category: $failed not corrected"; cat "$work/out.txt"; fail=1; }
    [ $((corrected + together)) = "$checked" ] || { echo "$category: the counts do not add up"; cat "$work/out.txt"; fail=1; }
    "$dev" scan --machine "$work/m" --categories "$category" > "$work/again.txt"
    [ -s "$work/again.txt" ] && { echo "$category: found again after the fix:"; cat "$work/again.txt"; fail=1; }
    undo_restores "$category" "$work/m" "$work/$category.reg" "$work/before.txt"
}
run apps 7
exit $fail
