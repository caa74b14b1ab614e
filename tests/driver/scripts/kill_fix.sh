#!/usr/bin/env bash
# Kills `cvn-dev fix` at random moments on copies of the demo machine. Whatever the moment, every
# hive still parses, and either the registry is unchanged or the undo file is complete at its path
# and importing it gives back the registry as it was; what a killed fix left in the machine's temporary
# folder (its undo file on the way, named after the run) a later fix removes, and nothing else there.
# Then kills `cvn-dev reg import` of a file that changes system.reg and user.reg together: the
# registry is as before or as after, never one hive new and the other old.
# usage: kill_fix.sh CVN_DEV DEMO_MACHINE [RUNS]
set -u
dev=$1
demo=$2
runs=${3:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$demo" "$work/base"
"$dev" reg dump --machine "$work/base" > "$work/before.txt" || { echo "cannot dump the demo machine"; exit 1; }
failed=0
changed=0
for i in $(seq 1 "$runs"); do
    rm -rf "$work/m" "$work/undo.reg"
    cp -r "$work/base" "$work/m"
    # Spread the kills over the whole run: before the undo file, while correcting, while saving.
    delay=$(awk -v i="$i" -v n="$runs" -v s="$RANDOM" 'BEGIN { srand(s); printf "%.3f", 0.02 + (i - 1 + rand()) * 0.9 / n }')
    "$dev" fix --machine "$work/m" --undo "$work/undo.reg" > /dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -9 "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    if ! "$dev" reg dump --machine "$work/m" > "$work/after.txt" 2> "$work/err.txt"; then
        echo "run $i (kill after $delay s): the registry no longer loads: $(head -n 1 "$work/err.txt")"
        failed=1
        continue
    fi
    cmp -s "$work/before.txt" "$work/after.txt" && continue
    changed=$((changed + 1))
    if [ ! -s "$work/undo.reg" ]; then
        echo "run $i (kill after $delay s): the hives changed but there is no undo file"
        failed=1
        continue
    fi
    "$dev" reg import --machine "$work/m" "$work/undo.reg" > /dev/null 2>&1
    "$dev" reg dump --machine "$work/m" > "$work/restored.txt"
    if ! cmp -s "$work/before.txt" "$work/restored.txt"; then
        echo "run $i (kill after $delay s): the undo file does not give the registry back"
        failed=1
    fi
done
# A fix killed on its way leaves its undo file in the machine's temporary folder, whole or as the
# temporary file of its write. A later fix removes them once they are a few seconds old, and only
# them: not those of a run that lives, not one just written, not another program's.
rm -rf "$work/m" "$work/hold" "$work/hold.waiting"
cp -r "$work/base" "$work/m"
temp=$(find "$work/m/drive_c/users" -maxdepth 4 -type d -name Temp | head -n 1)
CVN_DEV_FIX_HOLD="$work/hold" "$dev" fix --machine "$work/m" --undo "$work/killed.reg" > /dev/null 2>&1 &
pid=$!
for _ in $(seq 600); do
    [ -e "$work/hold.waiting" ] && break
    sleep 0.1
done
kill -9 "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
dead="cvn-dev-undo-$pid-0123456789abcdef.reg"
for name in "$dead" ".$dead.Ab12Cd" "cvn-dev-export-$pid-00000000000000ff.txt" ".cvn-dev-export-$pid-00000000000000ff.txt.x9Y8z7" \
    "cvn-dev-undo-$$-0123456789abcdef.reg" ".other.reg.Ab12Cd" "notes.txt"; do
    printf 'left' > "$temp/$name"
done
touch -d '1 minute ago' "$temp"/* "$temp"/.[!.]*
printf 'left' > "$temp/cvn-dev-undo-$pid-fedcba9876543210.reg"
"$dev" fix --machine "$work/m" --categories apps --undo "$work/later.reg" > /dev/null 2>&1
for name in "$dead" ".$dead.Ab12Cd" "cvn-dev-export-$pid-00000000000000ff.txt" ".cvn-dev-export-$pid-00000000000000ff.txt.x9Y8z7"; do
    [ -e "$temp/$name" ] && { echo "left in the temporary folder by a killed fix, and not removed: $name"; failed=1; }
done
for name in "cvn-dev-undo-$$-0123456789abcdef.reg" ".other.reg.Ab12Cd" "notes.txt" "cvn-dev-undo-$pid-fedcba9876543210.reg"; do
    [ -e "$temp/$name" ] || { echo "removed from the temporary folder, though no killed fix left it: $name"; failed=1; }
done
# Nor does the later fix leave anything of its own, there or beside its undo file.
leftover=$(find "$work" -maxdepth 1 -name '.later.reg.*'
    find "$temp" -maxdepth 1 -name '*cvn-dev-*' ! -name "*cvn-dev-*-$pid-*" ! -name "cvn-dev-undo-$$-*")
[ -z "$leftover" ] || { echo "the later fix left files on its way: $leftover"; failed=1; }
# An import spanning two hives: all of it or nothing, whenever it is killed.
{
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    for root in HKEY_LOCAL_MACHINE HKEY_CURRENT_USER; do
        printf '[%s\\Software\\KillImport]\r\n' "$root"
        for v in $(seq 1 3000); do printf '"v%05d"="%s value %d"\r\n' "$v" "$root" "$v"; done
        printf '\r\n'
    done
} > "$work/both.reg"
rm -rf "$work/m"
cp -r "$work/base" "$work/m"
"$dev" reg import --machine "$work/m" "$work/both.reg" > /dev/null 2>&1 || { echo "the two-hive import fails"; exit 1; }
"$dev" reg dump --machine "$work/m" > "$work/imported.txt"
whole=0
for i in $(seq 1 "$runs"); do
    rm -rf "$work/m"
    cp -r "$work/base" "$work/m"
    delay=$(awk -v i="$i" -v n="$runs" -v s="$RANDOM" 'BEGIN { srand(s); printf "%.3f", 0.02 + (i - 1 + rand()) * 0.6 / n }')
    "$dev" reg import --machine "$work/m" "$work/both.reg" > /dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -9 "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    if ! "$dev" reg dump --machine "$work/m" > "$work/after.txt" 2> "$work/err.txt"; then
        echo "import run $i (kill after $delay s): the registry no longer loads: $(head -n 1 "$work/err.txt")"
        failed=1
        continue
    fi
    cmp -s "$work/before.txt" "$work/after.txt" && continue
    if cmp -s "$work/imported.txt" "$work/after.txt"; then
        whole=$((whole + 1))
        continue
    fi
    echo "import run $i (kill after $delay s): the registry is neither as before nor as after the import"
    failed=1
done
echo "$runs kills, $changed of them after the first change; $runs import kills, $whole of them after it was whole; failures: $failed"
exit "$failed"
