#!/bin/bash
# Changes that replace several hive files, stopped between their renames (CVN_DEV_STOP_AT) as a kill
# would stop them, and settled by the next opening: a save of two hives is completed before a queued
# restore runs; what another program wrote since is never overwritten without being kept and told; a
# journal that is no replacement of this program is set aside and told; and journals in the forms
# earlier builds wrote are completed as before.
source "$(dirname "$0")/common.sh"

m="$work/m"
key_hklm='HKEY_LOCAL_MACHINE\Software\SaveJ'
key_hkcu='HKEY_CURRENT_USER\Software\SaveJ'

fresh() {
    rm -rf "$m"
    cp -r "$demo" "$m"
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"SaveJm"="saved"\r\n\r\n[%s]\r\n"SaveJu"="saved"\r\n' \
        "$key_hklm" "$key_hkcu" > "$work/save.reg"
}

# Runs cvn-dev stopped at STEP[:N]: it must end with 99 and say where.
stopped() { # label, step, then the command
    local label=$1 step=$2
    shift 2
    CVN_DEV_STOP_AT=$step "$dev" "$@" > "$work/out.txt" 2> "$work/err.txt"
    local rc=$?
    if [[ $rc != 99 ]] || ! grep -qx "stopped at ${step%%:*}" "$work/err.txt"; then
        echo "$label: not stopped at $step (exit $rc)"
        cat "$work/err.txt"
        fail=1
    fi
}

# An opening of the machine: its notice and what it carried out in `$work/open.txt`.
opening() { # label
    "$dev" hive list --machine "$m" > /dev/null 2> "$work/open.txt" || {
        echo "$1: the opening failed"
        cat "$work/open.txt"
        fail=1
    }
}

has() { # label, file, text
    grep -qF -- "$3" "$2" || { echo "$1: $(basename "$2") lacks $3"; fail=1; }
}
lacks() { # label, file, text
    if grep -qF -- "$3" "$2"; then
        echo "$1: $(basename "$2") still holds $3"
        fail=1
    fi
}

# The hive whose new file a stopped save left waiting.
waiting_hive() {
    local t
    for t in "$m"/.system.reg.?????? "$m"/.user.reg.??????; do
        [[ -f $t ]] && { t=${t##*/}; t=${t#.}; printf '%s' "${t%.*}"; return; }
    done
}

# A key added to a hive as Wine writes it.
wine_adds() { # hive file, key name
    printf '\n[Software\\\\%s] 1700000000\n#time=1d9e8689636227c\n"by"="wine"\n' "$2" >> "$1"
}

# --- a: a save of two hives stopped between its renames while a restore of .DEFAULT waits ---
fresh
"$dev" reg set --machine "$m" 'HKEY_USERS\.DEFAULT\Software\SaveJ' Marker 1 restored > /dev/null
cp "$m/userdef.reg" "$work/default-copy.reg"
"$dev" reg delete --machine "$m" 'HKEY_USERS\.DEFAULT\Software\SaveJ' Marker > /dev/null
coproc HOLD { exec "$dev" mutex hold --machine "$m" CorvennaJournalHolder 2>&1; }
hold_pid=$HOLD_PID
exec {hold_out}<&"${HOLD[0]}" {hold_in}>&"${HOLD[1]}"
held=
read -r held <&"$hold_out"
[[ $held == held ]] || { echo "a: the machine is not held"; fail=1; }
mkdir -p "$m/corvenna-pending"
cp "$work/default-copy.reg" "$m/corvenna-pending/restore-0-userdef.reg"
printf 'userdef.reg\t\trestore-0-userdef.reg\t-\tthe backup of the default user\n' > "$m/corvenna-pending/index.txt"
stopped a save-renamed:1 reg import --machine "$m" "$work/save.reg"
[[ -f $m/.corvenna-renames ]] || { echo "a: the save left no journal"; fail=1; }
# The holder ends killed: one that ended by itself would have completed the save through its own registry.
kill -KILL "$hold_pid"
{ wait "$hold_pid"; } 2> /dev/null
exec {hold_in}>&- {hold_out}<&-
opening a
has a "$m/system.reg" '"SaveJm"="saved"'
has a "$m/user.reg" '"SaveJu"="saved"'
has a "$m/userdef.reg" '"Marker"="restored"'
has a "$work/open.txt" 'carried out: the backup of the default user'
[[ ! -e $m/.corvenna-renames && ! -e $m/corvenna-pending/index.txt ]] || { echo "a: a journal or the queue is left"; fail=1; }

# --- c: the same save stopped, then Wine changes the hive it had not renamed yet ---
fresh
stopped c save-renamed:1 reg import --machine "$m" "$work/save.reg"
hive=$(waiting_hive)
if [[ -z $hive ]]; then
    echo "c: the save left no new file waiting"
    fail=1
else
    wine_adds "$m/$hive" WineC
    opening c
    has c "$m/$hive" '[Software\\WineC]'
    has c "$work/open.txt" "$m/$hive.unsaved-1"
    has c "$m/$hive.unsaved-1" 'SaveJ'
    lacks c "$m/$hive.unsaved-1" 'WineC'
    sums=$(cd "$m" && sha256sum system.reg user.reg userdef.reg "$hive.unsaved-1")
    opening c2
    [[ $(cd "$m" && sha256sum system.reg user.reg userdef.reg "$hive.unsaved-1") == "$sums" ]] ||
        { echo "c: a second opening changed the hives"; fail=1; }
    lacks c2 "$work/open.txt" 'notice:'
fi

# --- d: a told journal whose digests match nothing, beside the journal of a stopped save ---
fresh
stopped d save-renamed:1 reg import --machine "$m" "$work/save.reg"
hive=$(waiting_hive)
temp=$(cd "$m" && ls -A | grep -E "^\.$hive\.[A-Za-z0-9]{6}$")
mkdir -p "$m/corvenna-pending"
printf 'CORVENNA HIVE REPLACEMENT 1\nrename\t\t%s\t%s\t%064d\t%064d\ntold\n' "$temp" "$hive" 1 2 > "$m/corvenna-pending/apply.txt"
printf 'a file of its own\n' > "$m/corvenna-pending/keep-me.txt"
opening d
has d "$m/system.reg" '"SaveJm"="saved"'
has d "$m/user.reg" '"SaveJu"="saved"'
[[ -f $m/corvenna-pending/apply.txt.damaged-1 && ! -e $m/corvenna-pending/apply.txt ]] ||
    { echo "d: the told journal is not set aside"; fail=1; }
[[ -f $m/corvenna-pending/keep-me.txt ]] || { echo "d: a file of the queue's folder was removed"; fail=1; }
has d "$work/open.txt" 'is not one of this program'

# --- b: a restore point put back, stopped after it was told or marked, then Wine adds a key ---
for step in apply-told apply-marked; do
    fresh
    "$dev" hive restorepoint --machine "$m" > /dev/null
    "$dev" reg set --machine "$m" 'HKEY_LOCAL_MACHINE\Software\PutBack' v 1 after > /dev/null
    "$dev" reg set --machine "$m" 'HKEY_CURRENT_USER\Software\PutBack' v 1 after > /dev/null
    "$dev" hive restorepoint --machine "$m" 1 > /dev/null
    stopped "b $step" $step hive list --machine "$m"
    wine_adds "$m/system.reg" WineB
    opening "b $step"
    has "b $step" "$m/system.reg" '[Software\\WineB]'
    lacks "b $step" "$m/system.reg" 'PutBack'
    lacks "b $step" "$m/user.reg" 'PutBack'
    [[ $(grep -c '^cvn-dev: carried out:' "$work/open.txt") == 1 ]] || { echo "b $step: the put-back is not told once"; cat "$work/open.txt"; fail=1; }
    [[ ! -e $m/corvenna-pending/index.txt && ! -e $m/corvenna-pending/apply.txt ]] ||
        { echo "b $step: something of the put-back is left queued"; fail=1; }
    lacks "b $step" "$work/open.txt" 'not replaced'
done

# --- b: stopped after its first rename, then Wine changes a file not renamed yet ---
fresh
"$dev" hive restorepoint --machine "$m" > /dev/null
"$dev" reg set --machine "$m" 'HKEY_LOCAL_MACHINE\Software\PutBack' v 1 after > /dev/null
"$dev" reg set --machine "$m" 'HKEY_CURRENT_USER\Software\PutBack' v 1 after > /dev/null
"$dev" hive restorepoint --machine "$m" 1 > /dev/null
stopped "b renamed" apply-renamed:1 hive list --machine "$m"
hive=$(waiting_hive)
if [[ -z $hive ]]; then
    echo "b renamed: the put-back left no new file waiting"
    fail=1
else
    wine_adds "$m/$hive" WineR
    opening "b renamed"
    lacks "b renamed" "$m/system.reg" 'PutBack'
    lacks "b renamed" "$m/user.reg" 'PutBack'
    kept=$(grep -o "kept as [^ ]*$hive\.changed-[0-9]*" "$work/open.txt" | head -1)
    kept=${kept#kept as }
    if [[ -z $kept || ! -f $kept ]]; then
        echo "b renamed: the notice names no kept copy of what Wine wrote"
        cat "$work/open.txt"
        fail=1
    else
        has "b renamed" "$kept" '[Software\\WineR]'
    fi
    [[ $(grep -c '^cvn-dev: carried out:' "$work/open.txt") == 1 ]] || { echo "b renamed: the put-back is not told once"; cat "$work/open.txt"; fail=1; }
    lacks "b renamed" "$work/open.txt" 'not replaced'
    [[ ! -e $m/corvenna-pending/index.txt && ! -e $m/corvenna-pending/apply.txt ]] ||
        { echo "b renamed: something of the put-back is left queued"; fail=1; }
fi

# --- the same, and the opening that keeps what Wine wrote is stopped once it told the put-back ---
fresh
"$dev" hive restorepoint --machine "$m" > /dev/null
"$dev" reg set --machine "$m" 'HKEY_LOCAL_MACHINE\Software\PutBack' v 1 after > /dev/null
"$dev" reg set --machine "$m" 'HKEY_CURRENT_USER\Software\PutBack' v 1 after > /dev/null
"$dev" hive restorepoint --machine "$m" 1 > /dev/null
stopped "b twice" apply-renamed:1 hive list --machine "$m"
hive=$(waiting_hive)
if [[ -n $hive ]]; then
    wine_adds "$m/$hive" WineT
    stopped "b twice" apply-told hive list --machine "$m"
    opening "b twice"
    lacks "b twice" "$m/system.reg" 'PutBack'
    lacks "b twice" "$m/user.reg" 'PutBack'
    kept=$(grep -o "kept as [^ ]*$hive\.changed-[0-9]*" "$work/open.txt" | head -1)
    kept=${kept#kept as }
    [[ -n $kept && -f $kept ]] && grep -qF '[Software\\WineT]' "$kept" ||
        { echo "b twice: what Wine wrote is not kept under the name the notice gives"; cat "$work/open.txt"; fail=1; }
    [[ $(grep -c '^cvn-dev: carried out:' "$work/open.txt") == 1 ]] || { echo "b twice: the put-back is not told once"; cat "$work/open.txt"; fail=1; }
    lacks "b twice" "$work/open.txt" 'not replaced'
    [[ ! -e $m/corvenna-pending/index.txt && ! -e $m/corvenna-pending/apply.txt ]] ||
        { echo "b twice: something of the put-back is left queued"; fail=1; }
else
    echo "b twice: the put-back left no new file waiting"
    fail=1
fi

# --- journals in the forms earlier builds wrote are completed as before ---
# The store's three fields, without digests.
fresh
stopped old-store save-renamed:1 reg import --machine "$m" "$work/save.reg"
cut -f1-3 "$m/.corvenna-renames" > "$work/old-journal" && cp "$work/old-journal" "$m/.corvenna-renames"
opening old-store
has old-store "$m/system.reg" '"SaveJm"="saved"'
has old-store "$m/user.reg" '"SaveJu"="saved"'
[[ ! -e $m/.corvenna-renames ]] || { echo "old-store: the journal is left"; fail=1; }
# The queue's journal with the store's lines an earlier build wrote beside it.
fresh
"$dev" hive restorepoint --machine "$m" > /dev/null
"$dev" reg set --machine "$m" 'HKEY_LOCAL_MACHINE\Software\PutBack' v 1 after > /dev/null
"$dev" reg set --machine "$m" 'HKEY_CURRENT_USER\Software\PutBack' v 1 after > /dev/null
"$dev" hive restorepoint --machine "$m" 1 > /dev/null
stopped old-queue apply-renamed:1 hive list --machine "$m"
real=$(cd "$m" && pwd -P)
: > "$m/.corvenna-renames"
for t in "$m"/.system.reg.?????? "$m"/.user.reg.?????? "$m"/.userdef.reg.??????; do
    [[ -f $t ]] || continue
    t=${t##*/}
    name=${t#.}
    printf '%s\t%s\t%s\n' "$real" "$t" "${name%.*}" >> "$m/.corvenna-renames"
done
opening old-queue
lacks old-queue "$m/system.reg" 'PutBack'
lacks old-queue "$m/user.reg" 'PutBack'
[[ $(grep -c '^cvn-dev: carried out:' "$work/open.txt") == 1 ]] || { echo "old-queue: the put-back is not told once"; cat "$work/open.txt"; fail=1; }
[[ ! -e $m/.corvenna-renames && ! -e $m/corvenna-pending/apply.txt ]] || { echo "old-queue: a journal is left"; fail=1; }

# The steps are listed by cvn-dev alone, and an unknown one is bad input.
"$dev" 2> "$work/usage.txt"
for step in save-renamed apply-journaled apply-renamed apply-told apply-marked; do
    grep -qx "  $step" "$work/usage.txt" || { echo "cvn-dev does not list the step $step"; fail=1; }
done
CVN_DEV_STOP_AT=nowhere "$dev" hive list --machine "$m" > /dev/null 2>&1
[[ $? == 2 ]] || { echo "an unknown step is not refused"; fail=1; }

exit $fail
