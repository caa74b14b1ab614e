#!/bin/bash
# cvn-dev's small commands on a copy of the demo machine: `reg set` takes a value type by its name
# as well as by its number, and refuses an unknown one with one line; `lang text` shows a text with
# the program's names where the window shows them.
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
