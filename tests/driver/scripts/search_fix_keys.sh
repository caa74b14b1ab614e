#!/bin/bash
# `cvn-dev search --in keys --fix` on keys planted in copies of the demo machine: a key's match is
# cut or replaced in the key's own name, never in a parent's, so a key below another match keeps
# its place below the renamed parent; a search afterwards lists none of them; a cut that would
# leave a key without a name is refused, told and printed failed; and importing the undo file
# gives back the registry exactly (sorted dumps, keys included).
. "$(dirname "$0")/common.sh"
sw='HKEY_CURRENT_USER\Software'
fresh() { # a new copy of the demo machine with the given keys below HKCU\Software, each holding a value
    rm -rf "$work/m"
    cp -a "$demo" "$work/m"
    local key
    for key in "$@"; do
        "$dev" reg set --machine "$work/m" "HKCU\\Software\\$key" v REG_SZ "$key" > /dev/null ||
            { echo "cannot plant $key"; fail=1; return 1; }
    done
    "$dev" reg dump --machine "$work/m" | sort > "$work/before.txt"
}
fix() { search "$1" "$2" --in keys "${@:3}"; } # label, expected exit code, then the search arguments
renamed() { # label, then sed expressions: the registry is the one before with these renames, nothing else
    local label=$1
    shift
    local args=() e
    for e in "$@"; do args+=(-e "$e"); done
    sed "${args[@]}" "$work/before.txt" | sort > "$work/want.txt"
    "$dev" reg dump --machine "$work/m" | sort > "$work/now.txt"
    cmp -s "$work/want.txt" "$work/now.txt" ||
        { echo "$label: the registry is not the one before with the keys renamed"; diff "$work/want.txt" "$work/now.txt" | head -20; fail=1; }
}

# A key below another match: both own names are cut, and a new search finds none of them.
if fresh 'GhostApp\GhostAlert' 'GhostSoft\Ghost'; then
    fix gho 0 Gho --fix cut
    lines gho 4 0
    renamed gho 's/\\Software\\GhostApp\\GhostAlert/\\Software\\stApp\\stAlert/' 's/\\Software\\GhostApp/\\Software\\stApp/' \
        's/\\Software\\GhostSoft\\Ghost/\\Software\\stSoft\\st/' 's/\\Software\\GhostSoft/\\Software\\stSoft/'
    "$dev" search --machine "$work/m" --in keys Gho > "$work/again.txt"
    [ -s "$work/again.txt" ] && { echo "gho: found again after the cut:"; cat "$work/again.txt"; fail=1; }
    undone gho
fi

# A cut that would leave a key without a name is refused and told; the others are made.
if fresh 'GhostSoft\Ghost'; then
    fix noname 1 Ghost --fix cut
    lines noname 1 1
    grep -qxF "failed	$sw\GhostSoft\Ghost	" "$work/out.txt" || { echo "noname: the refused key is not printed failed"; fail=1; }
    grep -q 'usable name' "$work/err.txt" || { echo "noname: the refusal is not told"; cat "$work/err.txt"; fail=1; }
    renamed noname 's/\\Software\\GhostSoft/\\Software\\Soft/'
    undone noname
fi

# The parent holds the string too: Tools\Plugin with its value, and nothing else new.
for how in cut replace; do
    fresh 'QqTools\QqPlugin' || continue
    if [ "$how" = cut ]; then
        fix qq-$how 0 Qq --fix cut
        new=''
    else
        fix qq-$how 0 Qq --fix replace:Zz
        new=Zz
    fi
    lines qq-$how 2 0
    renamed qq-$how "s/\\\\Software\\\\QqTools\\\\QqPlugin/\\\\Software\\\\${new}Tools\\\\${new}Plugin/" \
        "s/\\\\Software\\\\QqTools/\\\\Software\\\\${new}Tools/"
    undone qq-$how
done

# Only the key's own name is cut, below its own parent: no new branch is made.
if fresh 'AbcQQ\Sub\xqqy'; then
    "$dev" search --machine "$work/m" --in keys --case qq --fix cut --undo "$work/own.reg" > "$work/out.txt" 2>&1 ||
        { echo "own: the fix failed"; cat "$work/out.txt"; fail=1; }
    lines own 1 0
    renamed own 's/\\Software\\AbcQQ\\Sub\\xqqy/\\Software\\AbcQQ\\Sub\\xy/'
    undone own
fi
exit $fail
