#!/bin/bash
# `cvn-dev search --fix` on values planted in a copy of the demo machine, each case with a string of
# its own and values of its own, so that one copy holds them all: the type and bytes the fix leaves,
# the lines it prints and its exit code, then the undo files giving the registry back byte for byte.
# A value whose name and data both hold the string has both cut; a cut inside a list item keeps the
# list's separator; a cut that leaves no text keeps the value; data with a NUL inside has its text
# before the NUL cut and the rest kept, and is searched only there; a multi-string keeps its items
# after a double NUL; a replacement replaces the matched text only, and one that leaves the text as
# it was (the same bytes, or only a missing terminator added) writes nothing and fails; the
# all-strings mode cuts too. A match that is not corrected, by `search --fix` or `fix`, makes the
# command exit 1.
. "$(dirname "$0")/common.sh"
full='HKEY_CURRENT_USER\Software\Planted'
z=0000
m=$work/m
labels=()

# The planted values, one per line: name, type number, data as hex.
planted() {
    cat << EOF
GhostHook 1 $(utf16hex 'C:\Tools\GhostHelper.exe')$z
Two 1 $(utf16hex 'C:\qqA\qqB.exe')$z
GhostOnly 1 $(utf16hex 'C:\x.exe')$z
List 1 $(utf16hex 'C:\Tools\qqItem;C:\Windows')$z
ListM 7 $(utf16hex 'one qqMulti')$z$(utf16hex two)$z$z
Whole 1 $(utf16hex 'C:\a;qqWhole;C:\b')$z
Nul1 1 $(utf16hex 'x qqNulEnd y')$z$z
Nul2 1 $(utf16hex 'pre zqJunk')$z$(utf16hex 'garbage zqJunk tail')$z
Nul3 1 $(utf16hex 'pre zqOdd')$z$(utf16hex t)41
Empty1 1 $(utf16hex qqEa)$z
Empty2 7 $(utf16hex qqEb)$z$z
Empty3 1 $(utf16hex qqEc)$z$(utf16hex hid)$z
Empty4 1 $(utf16hex '\qqEd')$z
Rep 1 $(utf16hex 'C:\qqRepS\a.exe')$z
RepM 7 $(utf16hex 'a qqRepL')$z$(utf16hex b)$z$z
MultiH 7 $(utf16hex 'one qqHidA')$z$z$(utf16hex hidden)$z$z
MultiR 7 $(utf16hex 'one qqHidB')$z$z$(utf16hex hidden)$z$z
After 1 $(utf16hex one)$z$(utf16hex 'zzAfter two')$z
Same 1 $(utf16hex 'a qqSame b')$z
SameOpen 1 $(utf16hex 'a qqOpen b')
SpookTaken 1 $(utf16hex a)$z
Taken 1 $(utf16hex b)$z
EOF
}
{
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n' "$full"
    planted | while read -r name type hex; do
        csv=''
        for ((i = 0; i < ${#hex}; i += 2)); do csv+=${hex:i:2},; done
        printf '"%s"=hex(%x):%s\r\n' "$name" "$type" "${csv%,}"
    done
    printf '\r\n[%s\\GhostKeyToolsXBox]\r\n"v"="y"\r\n' "$full"
    printf '\r\n[%s\\WraithDir]\r\n"WraithVal"="C:\\\\Wraith.exe"\r\n' "$full"
} > "$work/plant.reg"
cp -a "$demo" "$m"
"$dev" reg import --machine "$m" "$work/plant.reg" > /dev/null || { echo "cannot plant the values"; exit 1; }
"$dev" reg dump --machine "$m" | sort > "$work/before.txt"

# One search with its undo file; the label is kept for the undo check at the end.
case_search() { # label, expected exit code, then the search arguments
    labels+=("$1")
    search "$@"
}
# What each case leaves is checked once all have run, in one dump: a name with its type and data
# as hex, or a name that is gone.
wants=()
value() { wants+=("$1|$2|$3|$4"); } # label, name (below the planted key), type number, data as hex
gone() { wants+=("$1|$2|gone|"); }  # label, name
data_case() { # label, name, type number, data after as hex, then the search arguments
    local label=$1 name=$2 type=$3 after=$4
    shift 4
    case_search "$label" 0 --in data "$@"
    lines "$label" 1 0
    value "$label" "$name" "$type" "$after"
}

# The name and the data of one value hold the string: both are cut.
case_search pair 0 --in names,data GhostH --fix cut
lines pair 2 0
gone pair GhostHook
value pair ook 1 "$(utf16hex 'C:\Tools\elper.exe')$z"

# Two strings in one text: both are cut, in a value's data and in a key's name.
case_search two 0 --in data qqA qqB --fix cut
lines two 2 0
value two Two 1 "$(utf16hex 'C:\\.exe')$z"
case_search two-in-key 0 --in keys GhostKey ToolsX --fix cut
lines two-in-key 2 0
value two-in-key 'Box\v' 1 "$(utf16hex y)$z"

# Matches in a key's name and in a value of it: the value is changed before the key moves.
case_search key-and-value 0 --in keys,names,data Wraith --fix cut
lines key-and-value 3 0
value key-and-value 'Dir\Val' 1 "$(utf16hex 'C:\.exe')$z"

# The all-strings mode: a lone name match is cut.
case_search all 0 --all --in names,data GhostO --fix cut
lines all 1 0
value all nly 1 "$(utf16hex 'C:\x.exe')$z"

# One match in a value's data, corrected alone.
# A cut inside a list item keeps the separator; a whole item goes with it.
data_case item List 1 "$(utf16hex 'C:\Tools\;C:\Windows')$z" qqItem --fix cut
data_case multi-item ListM 7 "$(utf16hex 'one ')$z$(utf16hex two)$z$z" qqMulti --fix cut
data_case whole-item Whole 1 "$(utf16hex 'C:\a;C:\b')$z" qqWhole --fix cut
# Data with a NUL inside: the text before the NUL is cut, the rest stays byte for byte.
data_case nul-end Nul1 1 "$(utf16hex 'x  y')$z$z" qqNulEnd --fix cut
data_case nul-junk Nul2 1 "$(utf16hex 'pre ')$z$(utf16hex 'garbage zqJunk tail')$z" zqJunk --fix cut
data_case nul-odd Nul3 1 "$(utf16hex 'pre ')$z$(utf16hex t)41" zqOdd --fix cut
# A cut that leaves no text keeps the value, with what is left: an empty string, an empty list, the
# bytes after a NUL, a lone backslash.
data_case empty-cut Empty1 1 "$z" qqEa --fix cut
data_case empty-cut-multi Empty2 7 "" qqEb --fix cut
data_case empty-cut-nul Empty3 1 "$z$(utf16hex hid)$z" qqEc --fix cut
data_case empty-cut-slash Empty4 1 "$(utf16hex '\')$z" qqEd --fix cut
# A replacement replaces the matched text, in a string and in a multi-string.
data_case replace Rep 1 "$(utf16hex 'C:\New\a.exe')$z" qqRepS --fix replace:New
data_case replace-multi RepM 7 "$(utf16hex 'a New')$z$(utf16hex b)$z$z" qqRepL --fix replace:New

# A multi-string with a double NUL inside keeps the items after it, byte for byte, through a cut and
# a replacement of an item before it.
hidden="$z$z$(utf16hex hidden)$z$z"
data_case multi-hidden MultiH 7 "$(utf16hex 'one ')$hidden" qqHidA --fix cut
data_case multi-hidden-replace MultiR 7 "$(utf16hex 'one New')$hidden" qqHidB --fix replace:New

# Only the text up to a NUL is searched: a string found only after it is no match, and nothing is
# corrected or changed. A replacement that would leave the text as it is is no correction: nothing
# is written, it is printed as failed, and the command exits 1; also when the string has no final
# NUL, which the write would add.
"$dev" search --machine "$m" --in data zzAfter > "$work/out.txt" 2>&1
grep -q 'Planted' "$work/out.txt" && { echo "after-nul: a match after a NUL is listed"; cat "$work/out.txt"; fail=1; }
for fix in cut replace:New; do
    case_search "after-nul-$fix" 0 --in data zzAfter --fix "$fix"
    grep -q 'Planted' "$work/out.txt" && { echo "after-nul-$fix: a match after a NUL is corrected"; cat "$work/out.txt"; fail=1; }
done
value after-nul After 1 "$(utf16hex one)$z$(utf16hex 'zzAfter two')$z"
case_search same-text 1 --in data qqSame --fix replace:qqSame
lines same-text 0 1
value same-text Same 1 "$(utf16hex 'a qqSame b')$z"
case_search same-text-open 1 --in data qqOpen --fix replace:qqOpen
lines same-text-open 0 1
value same-text-open SameOpen 1 "$(utf16hex 'a qqOpen b')"

# A match that cannot be corrected (its cut name is taken) is printed as failed, and the command
# exits 1.
case_search taken 1 --in names Spook --fix cut
lines taken 0 1
value taken SpookTaken 1 "$(utf16hex a)$z"

# What every case left, from one dump.
mapfile -t now < <("$dev" reg dump --machine "$m" | grep -F "V	$full")
for want in "${wants[@]}"; do
    IFS='|' read -r label name type hex <<< "$want"
    path=$full
    case "$name" in *\\*) path="$full\\${name%\\*}" name=${name##*\\} ;; esac
    line=''
    for l in "${now[@]}"; do [[ $l == "V	$path	$name	"* ]] && line=$l && break; done
    if [ "$type" = gone ]; then
        [ -z "$line" ] || { echo "$label: \"$name\" is still there"; fail=1; }
    else
        [ "$line" = "V	$path	$name	$type	$hex" ] ||
            { echo "$label: \"$name\" holds \"${line#"V	$path	"}\", \"$name	$type	$hex\" expected"; fail=1; }
    fi
done

# The undo files, last first, give the registry back as it was.
# A case whose fix was refused before its backup wrote no undo file.
written=()
for label in "${labels[@]}"; do
    [ -e "$work/$label.reg" ] && written+=("$label")
done
undo_all_restore "$m" "${written[@]}"

# `cvn-dev fix` exits 1 when an entry it was to correct was not: here the value changed while the
# fix waited after its scan, so it is left as it is and counted as failed.
rm -rf "$work/hold" "$work/hold.waiting"
apps='HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths'
"$dev" reg set --machine "$m" "$apps\ghostlock.exe" '' REG_SZ 'C:\Gone\ghostlock.exe'
CVN_DEV_FIX_HOLD="$work/hold" "$dev" fix --all --machine "$m" --categories apps --undo "$work/fix.reg" \
    > "$work/out.txt" 2> "$work/err.txt" &
pid=$!
for _ in $(seq 600); do
    [ -e "$work/hold.waiting" ] && break
    sleep 0.1
done
"$dev" reg set --machine "$m" "$apps\ghostlock.exe" '' REG_SZ 'C:\Gone\other.exe' > /dev/null 2>&1
touch "$work/hold"
wait $pid
rc=$?
failed=$(sed -n 's/^failed\t//p' "$work/out.txt")
[ "$rc" = 1 ] && [ "${failed:-0}" -ge 1 ] ||
    { echo "fix: exit $rc with \"failed ${failed:-}\", 1 and at least 1 expected"; cat "$work/out.txt" "$work/err.txt"; fail=1; }

exit $fail
