#!/bin/bash
# One `cvn-dev fix --all` of every category on a copy of the demo machine with more planted entries
# (an application path, a type library, a file type with its icon and command, an extension, an
# installer folder) leaves nothing a rescan lists but the installer's Folders key: each correction
# that empties a key of its rule's branch (an icon's or command's key, a COM class's subkey, a type
# library's platform and version keys, an uninstall entry without its uninstall command) takes it
# along, while the Folders key, high risk and owned by no such rule, stays for the user to decide.
# Every entry is counted corrected or handled together, and importing the undo file gives back the
# registry as it was (dumps compared sorted, keys included).
. "$(dirname "$0")/common.sh"
m=$work/m
cp -a "$demo" "$m"
plant_ghost_entries "$m"
"$dev" reg dump --machine "$m" | sort > "$work/before.txt" || { echo "cannot dump"; exit 1; }

"$dev" scan --machine "$m" > "$work/found.txt"
if ! "$dev" fix --all --machine "$m" --undo "$work/undo.reg" > "$work/out.txt"; then
    echo "the fix failed"; cat "$work/out.txt"; fail=1
fi
count() { sed -n "s/^$1\t//p" "$work/out.txt"; }
[ "$(count failed)" = 0 ] || { echo "$(count failed) not corrected"; cat "$work/out.txt"; fail=1; }
[ "$(count checked)" = "$(wc -l < "$work/found.txt")" ] || { echo "not every entry was checked"; fail=1; }
[ $(($(count corrected) + $(count together))) = "$(count checked)" ] || {
    echo "the counts do not add up"; cat "$work/out.txt"; fail=1
}

"$dev" scan --machine "$m" > "$work/again.txt"
left=$(cut -f1,3,5 "$work/again.txt")
expected=$(printf 'uninst\tHKEY_LOCAL_MACHINE\\software\\microsoft\\windows\\currentversion\\installer\\Folders\titEmptyKey,itInvalidKeyName')
[ "$left" = "$expected" ] || { echo "a rescan lists more than the installer's Folders key:"; cat "$work/again.txt"; fail=1; }

undo_restores "fix --all" "$m" "$work/undo.reg" "$work/before.txt"
exit $fail
