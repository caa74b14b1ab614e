#!/bin/bash
# `cvn-dev search --fix` on values planted in copies of the demo machine, one case a copy: the type
# and bytes the fix leaves, the lines it prints and its exit code, then the undo file giving the
# registry back byte for byte. A value whose name and data both hold the string has both cut; a cut
# inside a list item keeps the list's separator; a cut that leaves no text keeps the value; data
# with a NUL inside has its text before the NUL cut and the rest kept, and is searched only there; a
# multi-string keeps its items after a double NUL; a replacement replaces the matched text only and
# one that changes no byte fails; the all-strings mode cuts too. A match that is not corrected, by
# `search --fix` or `fix`, makes the command exit 1.
. "$(dirname "$0")/common.sh"
key='HKCU\Software\Planted'
z=0000
plant() { # name, type number, data as hex
    local csv
    csv=$(printf '%s' "$3" | sed 's/../&,/g; s/,$//')
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Planted]\r\n"%s"=hex(%x):%s\r\n' \
        "$1" "$2" "$csv" > "$work/plant.reg"
    "$dev" reg import --machine "$work/m" "$work/plant.reg" > /dev/null
}
fresh() { # a new copy of the demo machine with one planted value: name, type number, data as hex
    rm -rf "$work/m"
    cp -a "$demo" "$work/m"
    plant "$@" || { echo "cannot plant $1"; fail=1; return 1; }
    "$dev" reg dump --machine "$work/m" | sort > "$work/before.txt"
}
value() { # label, name, type number, data as hex
    local got
    got=$("$dev" reg get --machine "$work/m" "$key" "$2" 2> /dev/null)
    [ "$got" = "$3	$4" ] || { echo "$1: \"$2\" holds \"$got\", \"$3	$4\" expected"; fail=1; }
}
gone() { # label, name
    "$dev" reg get --machine "$work/m" "$key" "$2" > /dev/null 2>&1 && { echo "$1: \"$2\" is still there"; fail=1; }
    return 0
}
data_case() { # label, name, type number, data before and after as hex, then the search arguments
    local label=$1 name=$2 type=$3 after=$5
    fresh "$name" "$type" "$4" || return
    shift 5
    search "$label" 0 --in data "$@"
    lines "$label" 1 0
    value "$label" "$name" "$type" "$after"
    undone "$label"
}

# The name and the data of one value hold the string: both are cut.
if fresh GhostHook 1 "$(utf16hex 'C:\Tools\GhostHelper.exe')$z"; then
    search pair 0 --in names,data GhostH --fix cut
    lines pair 2 0
    gone pair GhostHook
    value pair ook 1 "$(utf16hex 'C:\Tools\elper.exe')$z"
    undone pair
fi

# Two strings in one text: both are cut, in a value's data and in a key's name.
if fresh Two 1 "$(utf16hex 'C:\qqA\qqB.exe')$z"; then
    search two 0 --in data qqA qqB --fix cut
    lines two 2 0
    value two Two 1 "$(utf16hex 'C:\\.exe')$z"
    undone two
fi
if fresh Keep 1 "$(utf16hex x)$z"; then
    "$dev" reg set --machine "$work/m" "$key\GhostKeyToolsXBox" v REG_SZ y > /dev/null
    "$dev" reg dump --machine "$work/m" | sort > "$work/before.txt"
    search two-in-key 0 --in keys GhostKey ToolsX --fix cut
    lines two-in-key 2 0
    got=$("$dev" reg get --machine "$work/m" "$key\Box" v 2> /dev/null)
    [ "$got" = "1	$(utf16hex y)$z" ] || { echo "two-in-key: the key is not at ...\Box: \"$got\""; fail=1; }
    undone two-in-key
fi

# Matches in a key's name and in a value of it: the value is changed before the key moves.
if fresh Keep 1 "$(utf16hex x)$z"; then
    "$dev" reg set --machine "$work/m" "$key\GhostDir" GhostVal REG_SZ 'C:\Ghost.exe' > /dev/null
    "$dev" reg dump --machine "$work/m" | sort > "$work/before.txt"
    search key-and-value 0 --in keys,names,data Ghost --fix cut
    lines key-and-value 3 0
    got=$("$dev" reg get --machine "$work/m" "$key\Dir" Val 2> /dev/null)
    [ "$got" = "1	$(utf16hex 'C:\.exe')$z" ] || { echo "key-and-value: ...\Dir holds Val = \"$got\""; fail=1; }
    undone key-and-value
fi

# The all-strings mode: a lone name match is cut.
if fresh GhostOnly 1 "$(utf16hex 'C:\x.exe')$z"; then
    search all 0 --all --in names,data GhostO --fix cut
    lines all 1 0
    value all nly 1 "$(utf16hex 'C:\x.exe')$z"
    undone all
fi

# One match in a value's data, corrected alone.
# A cut inside a list item keeps the separator; a whole item goes with it.
data_case item List 1 "$(utf16hex 'C:\Tools\qqOld;C:\Windows')$z" "$(utf16hex 'C:\Tools\;C:\Windows')$z" qqOld --fix cut
data_case multi-item ListM 7 "$(utf16hex 'one qqOld')$z$(utf16hex two)$z$z" "$(utf16hex 'one ')$z$(utf16hex two)$z$z" qqOld --fix cut
data_case whole-item Whole 1 "$(utf16hex 'C:\a;qqWhole;C:\b')$z" "$(utf16hex 'C:\a;C:\b')$z" qqWhole --fix cut
# Data with a NUL inside: the text before the NUL is cut, the rest stays byte for byte.
data_case nul-end Nul1 1 "$(utf16hex 'x qqx y')$z$z" "$(utf16hex 'x  y')$z$z" qqx --fix cut
data_case nul-junk Nul2 1 "$(utf16hex 'pre zqx')$z$(utf16hex 'garbage zqx tail')$z" "$(utf16hex 'pre ')$z$(utf16hex 'garbage zqx tail')$z" \
    zqx --fix cut
data_case nul-odd Nul3 1 "$(utf16hex 'pre zqx')$z$(utf16hex t)41" "$(utf16hex 'pre ')$z$(utf16hex t)41" zqx --fix cut
# A cut that leaves no text keeps the value, with what is left: an empty string, an empty list, the
# bytes after a NUL, a lone backslash.
data_case empty-cut Empty1 1 "$(utf16hex qqe)$z" "$z" qqe --fix cut
data_case empty-cut-multi Empty2 7 "$(utf16hex qqe)$z$z" "" qqe --fix cut
data_case empty-cut-nul Empty3 1 "$(utf16hex qqe)$z$(utf16hex hid)$z" "$z$(utf16hex hid)$z" qqe --fix cut
data_case empty-cut-slash Empty4 1 "$(utf16hex '\qqe')$z" "$(utf16hex '\')$z" qqe --fix cut
# A replacement replaces the matched text, in a string and in a multi-string.
data_case replace Rep 1 "$(utf16hex 'C:\qqRep\a.exe')$z" "$(utf16hex 'C:\New\a.exe')$z" qqRep --fix replace:New
data_case replace-multi RepM 7 "$(utf16hex 'a qqRep')$z$(utf16hex b)$z$z" "$(utf16hex 'a New')$z$(utf16hex b)$z$z" qqRep --fix replace:New

# A multi-string with a double NUL inside keeps the items after it, byte for byte, through a cut and
# a replacement of an item before it.
hidden="$z$z$(utf16hex hidden)$z$z"
data_case multi-hidden MultiH 7 "$(utf16hex 'one qqx')$hidden" "$(utf16hex 'one ')$hidden" qqx --fix cut
data_case multi-hidden-replace MultiR 7 "$(utf16hex 'one qqx')$hidden" "$(utf16hex 'one New')$hidden" qqx \
    --fix replace:New

# Only the text up to a NUL is searched: a string found only after it is no match, and nothing is
# corrected or changed. A replacement that would leave the bytes as they are is no correction: it
# is printed as failed, and the command exits 1.
if fresh After 1 "$(utf16hex one)$z$(utf16hex 'qqa two')$z"; then
    "$dev" search --machine "$work/m" --in data qqa > "$work/out.txt" 2>&1
    grep -q 'Planted' "$work/out.txt" && { echo "after-nul: a match after a NUL is listed"; cat "$work/out.txt"; fail=1; }
    for fix in cut replace:New; do
        search "after-nul-$fix" 0 --in data qqa --fix "$fix"
        grep -q 'Planted' "$work/out.txt" &&
            { echo "after-nul-$fix: a match after a NUL is corrected"; cat "$work/out.txt"; fail=1; }
        value "after-nul-$fix" After 1 "$(utf16hex one)$z$(utf16hex 'qqa two')$z"
    done
fi
if fresh Same 1 "$(utf16hex 'a qqs b')$z"; then
    search same-text 1 --in data qqs --fix replace:qqs
    lines same-text 0 1
    value same-text Same 1 "$(utf16hex 'a qqs b')$z"
fi

# A match that cannot be corrected (its cut name is taken) is printed as failed, and the command
# exits 1.
if fresh GhostTaken 1 "$(utf16hex a)$z"; then
    plant Taken 1 "$(utf16hex b)$z"
    "$dev" reg dump --machine "$work/m" | sort > "$work/before.txt"
    search taken 1 --in names Ghost --fix cut
    lines taken 0 1
    value taken GhostTaken 1 "$(utf16hex a)$z"
fi

# `cvn-dev fix` exits 1 when an entry it was to correct was not: here the value changed while the
# fix waited after its scan, so it is left as it is and counted as failed.
rm -rf "$work/m" "$work/hold" "$work/hold.waiting"
cp -a "$demo" "$work/m"
apps='HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths'
"$dev" reg set --machine "$work/m" "$apps\ghostlock.exe" '' REG_SZ 'C:\Gone\ghostlock.exe'
CVN_DEV_FIX_HOLD="$work/hold" "$dev" fix --all --machine "$work/m" --categories apps --undo "$work/fix.reg" \
    > "$work/out.txt" 2> "$work/err.txt" &
pid=$!
for _ in $(seq 600); do
    [ -e "$work/hold.waiting" ] && break
    sleep 0.1
done
"$dev" reg set --machine "$work/m" "$apps\ghostlock.exe" '' REG_SZ 'C:\Gone\other.exe' > /dev/null 2>&1
touch "$work/hold"
wait $pid
rc=$?
failed=$(sed -n 's/^failed\t//p' "$work/out.txt")
[ "$rc" = 1 ] && [ "${failed:-0}" -ge 1 ] ||
    { echo "fix: exit $rc with \"failed ${failed:-}\", 1 and at least 1 expected"; cat "$work/out.txt" "$work/err.txt"; fail=1; }

exit $fail
