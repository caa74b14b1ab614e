#!/bin/bash
# `cvn-dev search --fix` on a copy of the demo machine, one fix after the other with a correction
# each: the matches change, the undo file is written, and importing the undo files, last first, gives
# back the registry as it was. A key-tree deletion of a key right below a root is refused and
# changes nothing. The dumps are compared sorted: a value taken back is added to its key again, after
# the values that stayed.
. "$(dirname "$0")/common.sh"
cp -a "$demo" "$work/m"
"$dev" reg dump --machine "$work/m" | sort > "$work/before.txt" || { echo "cannot dump"; exit 1; }
cp "$work/before.txt" "$work/last.txt"
names=()
run() { # name, then the search arguments
    local name=$1
    shift
    names+=("$name")
    if ! "$dev" search --machine "$work/m" "$@" --undo "$work/$name.reg" > "$work/out.txt"; then
        echo "$name: the fix failed"; cat "$work/out.txt"; fail=1; return
    fi
    grep -q '^corrected	' "$work/out.txt" || { echo "$name: nothing corrected"; fail=1; return; }
    "$dev" reg dump --machine "$work/m" | sort > "$work/after.txt"
    cmp -s "$work/last.txt" "$work/after.txt" && { echo "$name: the registry did not change"; fail=1; return; }
    mv "$work/after.txt" "$work/last.txt"
}
run delete --in data quillnote --fix delete
run cut --in names,data lumen --fix cut
run replace --in data tesselate --fix replace:Mosaic
run tree --in keys brightleaf --fix delete
undo_all_restore "$work/m" "${names[@]}"

# The machine is as the demo's again.
if "$dev" search --machine "$work/m" --in keys software --fix delete --undo "$work/top.reg" > /dev/null 2>&1; then
    echo "top: a key right below a root was deleted"; fail=1
fi
"$dev" reg dump --machine "$work/m" | sort > "$work/after.txt"
cmp -s "$work/restored.txt" "$work/after.txt" || { echo "top: the refused fix changed the registry"; fail=1; }
[ -e "$work/top.reg" ] && { echo "top: an undo file was written for a refused fix"; fail=1; }
exit $fail
