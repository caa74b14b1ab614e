#!/bin/bash
# `cvn-dev search --in keys --fix` on keys planted in a copy of the demo machine, each case with keys
# and a string of its own: a key's match is cut or replaced in the key's own name, never in a
# parent's, so a key below another match keeps its place below the renamed parent; a search
# afterwards lists none of them; a cut that would leave a key without a name is refused, told and
# printed failed; and importing the undo files gives back the registry exactly (sorted dumps, keys
# included).
. "$(dirname "$0")/common.sh"
sw='HKEY_CURRENT_USER\Software'
m=$work/m
labels=()
# The planted keys below HKCU\Software, each holding a value named v with its own path as text.
{
    printf 'Windows Registry Editor Version 5.00\r\n'
    for key in 'GhostApp\GhostAlert' 'GhostSoft\Ghost' 'PhantomSoft\Phantom' 'QqTools\QqPlugin' 'WwTools\WwPlugin' \
        'AbcJJ\Sub\xjjy'; do
        printf '\r\n[%s\\%s]\r\n"v"="%s"\r\n' "$sw" "$key" "${key//\\/\\\\}"
    done
} > "$work/plant.reg"
cp -a "$demo" "$m"
"$dev" reg import --machine "$m" "$work/plant.reg" > /dev/null || { echo "cannot plant the keys"; exit 1; }
"$dev" reg dump --machine "$m" | sort > "$work/before.txt"
cp "$work/before.txt" "$work/want.txt"

fix() { labels+=("$1"); search "$1" "$2" --in keys "${@:3}"; } # label, expected exit code, then the search arguments
renamed() { # label, then sed expressions: the registry is the one before this case with these renames, nothing else
    local label=$1
    shift
    local args=() e
    for e in "$@"; do args+=(-e "$e"); done
    sed "${args[@]}" "$work/want.txt" | sort > "$work/want.new"
    mv "$work/want.new" "$work/want.txt"
    "$dev" reg dump --machine "$m" | sort > "$work/now.txt"
    cmp -s "$work/want.txt" "$work/now.txt" || {
        echo "$label: the registry is not the one before with the keys renamed"
        diff "$work/want.txt" "$work/now.txt" | head -20
        fail=1
        cp "$work/now.txt" "$work/want.txt"
    }
}

# A key below another match: both own names are cut, and a new search finds none of them.
fix gho 0 Gho --fix cut
lines gho 4 0
renamed gho 's/\\Software\\GhostApp\\GhostAlert/\\Software\\stApp\\stAlert/' 's/\\Software\\GhostApp/\\Software\\stApp/' \
    's/\\Software\\GhostSoft\\Ghost/\\Software\\stSoft\\st/' 's/\\Software\\GhostSoft/\\Software\\stSoft/'
"$dev" search --machine "$m" --in keys Gho > "$work/again.txt"
[ -s "$work/again.txt" ] && { echo "gho: found again after the cut:"; cat "$work/again.txt"; fail=1; }

# A cut that would leave a key without a name is refused and told; the others are made.
fix noname 1 Phantom --fix cut
lines noname 1 1
grep -qxF "failed	$sw\PhantomSoft\Phantom	" "$work/out.txt" || { echo "noname: the refused key is not printed failed"; fail=1; }
grep -q 'usable name' "$work/err.txt" || { echo "noname: the refusal is not told"; cat "$work/err.txt"; fail=1; }
renamed noname 's/\\Software\\PhantomSoft/\\Software\\Soft/'

# The parent holds the string too: Tools\Plugin with its value, and nothing else new.
fix qq-cut 0 Qq --fix cut
lines qq-cut 2 0
renamed qq-cut 's/\\Software\\QqTools\\QqPlugin/\\Software\\Tools\\Plugin/' 's/\\Software\\QqTools/\\Software\\Tools/'
fix ww-replace 0 Ww --fix replace:Zz
lines ww-replace 2 0
renamed ww-replace 's/\\Software\\WwTools\\WwPlugin/\\Software\\ZzTools\\ZzPlugin/' 's/\\Software\\WwTools/\\Software\\ZzTools/'

# Only the key's own name is cut, below its own parent: no new branch is made.
labels+=(own)
"$dev" search --machine "$m" --in keys --case jj --fix cut --undo "$work/own.reg" > "$work/out.txt" 2>&1 ||
    { echo "own: the fix failed"; cat "$work/out.txt"; fail=1; }
lines own 1 0
renamed own 's/\\Software\\AbcJJ\\Sub\\xjjy/\\Software\\AbcJJ\\Sub\\xy/'

# The undo files, last first, give the registry back as it was.
undo_all_restore "$m" "${labels[@]}"
exit $fail
