#!/bin/bash
# What the opening carried out ("carried out: TITLE", "put back: PART") is marked read only after `hive list`
# has printed it: a list stopped while it prints (its stderr a full pipe) and then killed leaves the lines
# for the next list, which prints them once.
source "$(dirname "$0")/common.sh"

m="$work/m"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
cp -r "$demo" "$m"

"$dev" hive restorepoint --machine "$m" > /dev/null || { echo "no restore point made"; exit 1; }
"$dev" reg set --machine "$m" 'HKEY_LOCAL_MACHINE\Software\PutBack' v 1 after > /dev/null
"$dev" hive restorepoint --machine "$m" 1 > /dev/null || { echo "the put-back is not queued"; exit 1; }
# Carried out by an opening that tells nothing of it: `hive list` prints it.
"$dev" reg get --machine "$m" 'HKEY_LOCAL_MACHINE\Software\PutBack' v > /dev/null 2>&1
[[ -e $m/corvenna-pending/index.txt ]] && { echo "the put-back was not carried out"; exit 1; }
[[ -e $m/corvenna-pending/applied.txt ]] || { echo "the opening noted nothing carried out"; exit 1; }

# A pipe whose buffer is full: the list's first line on stderr waits until it is read.
mkfifo "$work/pipe"
exec {pipe}<> "$work/pipe"
head -c 65536 /dev/zero >&"$pipe"
"$dev" hive list --machine "$m" > /dev/null 2>&"$pipe" &
list=$!
blocked=
for ((i = 0; i < 600; i++)); do
    if [[ $(cat "/proc/$list/wchan" 2> /dev/null) == *pipe_write* ]]; then
        blocked=1
        break
    fi
    sleep 0.05
done
[[ -n $blocked ]] || echo "the list never waited on its stderr"
# Killed while it prints: what it was printing stays to be told.
kill -KILL "$list"
wait "$list" 2> /dev/null
exec {pipe}>&-
[[ -n $blocked ]] || fail=1

"$dev" hive list --machine "$m" > /dev/null 2> "$work/told.txt" || { echo "the second list failed"; fail=1; }
grep -qx 'cvn-dev: put back: HKEY_LOCAL_MACHINE' "$work/told.txt" ||
    { echo "the put-back printed by the killed list is not told again"; cat "$work/told.txt"; fail=1; }
[[ $(grep -c '^cvn-dev: carried out: ' "$work/told.txt") == 1 ]] ||
    { echo "the restore point is not told carried out once"; cat "$work/told.txt"; fail=1; }
grep -q 'PutBack' "$m/system.reg" && { echo "the put-back was not carried out"; fail=1; }
# Told once: the next list prints nothing of it, and nothing of the queue is left.
"$dev" hive list --machine "$m" > /dev/null 2> "$work/again.txt"
grep -q 'put back\|carried out' "$work/again.txt" && { echo "told twice"; cat "$work/again.txt"; fail=1; }
[[ -e $m/corvenna-pending/applied.txt ]] && { echo "applied.txt is left"; fail=1; }
exit $fail
