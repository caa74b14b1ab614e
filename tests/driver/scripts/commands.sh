#!/bin/bash
# cvn-dev's small commands on a copy of the demo machine: `reg set` takes a value type by its name
# as well as by its number, and refuses an unknown one with one line; `reg export` names a key as the
# registry spells it, whatever letter case was typed; `lang text` shows a text with the program's
# names where the window shows them.
. "$(dirname "$0")/common.sh"
cp -a "$demo" "$work/m"
key='HKCU\Software\DevCommands'

# TYPE as given, DATA, and what `reg get` prints afterwards (type number, data in hex).
while IFS='|' read -r type data want; do
    if ! "$dev" reg set --machine "$work/m" "$key" "v$type" "$type" "$data" 2> "$work/err.txt"; then
        echo "reg set $type: refused: $(cat "$work/err.txt")"; fail=1; continue
    fi
    got=$("$dev" reg get --machine "$work/m" "$key" "v$type")
    [ "$got" = "$want" ] || { echo "reg set $type $data: got '$got', want '$want'"; fail=1; }
done <<'CASES'
REG_SZ|ab|1	610062000000
reg_expand_sz|%X%|2	2500580025000000
REG_DWORD|0x10|4	10000000
REG_QWORD|1|11	0100000000000000
REG_MULTI_SZ|6100000000|7	6100000000
REG_BINARY|0aff|3	0aff
REG_NONE|01|0	01
1|ab|1	610062000000
CASES

for type in REG_TEXT 1x ''; do
    "$dev" reg set --machine "$work/m" "$key" bad "$type" 00 > /dev/null 2> "$work/err.txt"
    rc=$?
    [ $rc -eq 2 ] || { echo "reg set with type '$type': exit $rc, 2 expected"; fail=1; }
    [ "$(wc -l < "$work/err.txt")" -eq 1 ] || { echo "reg set with type '$type': not one line why"; fail=1; }
done

# A key typed in other letters is exported under its own spelling: deleted and imported, it comes
# back as it was.
spelt='HKEY_CURRENT_USER\Software\Spelt\Typelib\{7E2D3C4B-5F60-4182-9BAC-1D2E3F4A5B6C}'
"$dev" reg set --machine "$work/m" "$spelt\1.0" '' REG_SZ 'Spelt Library' > /dev/null
"$dev" reg dump --machine "$work/m" | grep -iF 'Software\Spelt' > "$work/spelt-before.txt"
if "$dev" reg export --machine "$work/m" --format 5 \
    'HKEY_CURRENT_USER\software\SPELT\TypeLib\{7e2d3c4b-5f60-4182-9bac-1d2e3f4a5b6c}' "$work/spelt.reg"; then
    "$dev" reg delete --machine "$work/m" 'HKCU\Software\Spelt' > /dev/null
    "$dev" reg import --machine "$work/m" "$work/spelt.reg" > /dev/null
    "$dev" reg dump --machine "$work/m" | grep -iF 'Software\Spelt' > "$work/spelt-after.txt"
    cmp -s "$work/spelt-before.txt" "$work/spelt-after.txt" ||
        { echo "reg export: the key does not come back as it was spelt"; diff "$work/spelt-before.txt" "$work/spelt-after.txt"; fail=1; }
else
    echo "reg export of a key typed in other letters failed"; fail=1
fi

# Kind, number, and the text as the window shows it.
while IFS='|' read -r kind n want; do
    got=$("$dev" lang text --machine "$work/m" "$kind" "$n")
    [ "$got" = "$want" ] || { echo "lang text $kind $n: got '$got', want '$want'"; fail=1; }
done <<'CASES'
I|1|Corvenna
M|89|Another Corvenna instance is already running!
M|152|They take effect when CVN starts again.
I|2|&Browse...
CASES
exit $fail
