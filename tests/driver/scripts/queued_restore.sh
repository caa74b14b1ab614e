#!/bin/bash
# A queued restore notes what each part it puts back held. The opening that carries it out over a part
# changed since (a line Wine appends) still restores it, keeps the file as it was for good in place of its
# previous text and tells it; a change outside the restored parts, a record queued without a note, and a
# compaction over a changed hive are carried out or dropped as they always were. Also when the opening is
# stopped at each step of its replacement. Nothing is lost and nothing is left behind.
source "$(dirname "$0")/common.sh"

m="$work/m"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

fresh() {
    rm -rf "$m" "$work/b"
    cp -r "$demo" "$m"
}
# An opening of the machine: what it told in `$work/open.txt`.
opening() { # label
    "$dev" hive list --machine "$m" > /dev/null 2> "$work/open.txt" || { echo "$1: the opening failed"; cat "$work/open.txt"; fail=1; }
}
has() { # label, file, text
    grep -qF -- "$3" "$2" || { echo "$1: $(basename "$2") lacks $3"; fail=1; }
}
lacks() { # label, file, text
    if grep -qF -- "$3" "$2"; then echo "$1: $(basename "$2") still holds $3"; fail=1; fi
}
# A key appended to a hive as Wine writes it.
wine_adds() { # hive file, key path below the hive's root (escaped as the file writes it)
    printf '\n[%s] 1700000000\n#time=1d9e8689636227c\n"by"="wine"\n' "$2" >> "$1"
}
# A full backup of the machine queued to be restored.
queue_full_restore() {
    "$dev" hive backup --machine "$m" --folder "$work/b" > "$work/backup.txt" || { echo "no backup made"; exit 1; }
    local folder
    folder=$(ls -d "$work"/b/2*/ | head -1)
    "$dev" hive restore --machine "$m" "$folder" > /dev/null || { echo "the restore is not queued"; exit 1; }
}
queue_put_back() {
    "$dev" hive restorepoint --machine "$m" > /dev/null || { echo "no restore point made"; exit 1; }
    "$dev" reg set --machine "$m" 'HKEY_CURRENT_USER\Software\PutBack' v 1 after > /dev/null
    "$dev" hive restorepoint --machine "$m" 1 > /dev/null || { echo "the put-back is not queued"; exit 1; }
}
# The queue's folder holds nothing but the files kept of the hives, and no new file waits beside them.
no_leftovers() { # label, then the names the queue's folder may hold
    local label=$1 name left
    shift
    left=$(cd "$m/corvenna-pending" && ls -A)
    for name in "$@"; do left=$(grep -vx -- "$name" <<< "$left"); done
    [[ -z $left ]] || { echo "$label: left in the queue's folder: $left"; fail=1; }
    left=$(cd "$m" && ls -A | grep -E '^\.(system|user|userdef)\.reg\.' || true)
    [[ -z $left ]] || { echo "$label: left beside the hives: $left"; fail=1; }
}
changed_line='changed after the restore was queued (by this program or another); those changes are not in the restored registry'

# --- a full backup restored over a line Wine appended to user.reg, and one outside the parts of system.reg ---
fresh
queue_full_restore
has a "$m/corvenna-pending/index.txt" $'restore-0-SOFTWARE.reg\t-'
wine_adds "$m/user.reg" 'Software\\WineU'
wine_adds "$m/system.reg" 'Hardware\\WineH'
opening a
has a "$work/open.txt" 'put back: HKEY_USERS\S-1-5-21-0-0-0-1000'
has a "$work/open.txt" 'put back: HKEY_LOCAL_MACHINE\SOFTWARE'
lacks a "$m/user.reg" 'WineU'
has a "$work/open.txt" "HKEY_USERS\\S-1-5-21-0-0-0-1000 $changed_line"
has a "$work/open.txt" "is kept as $m/corvenna-pending/user.reg.changed-1."
has a "$m/corvenna-pending/user.reg.changed-1" '[Software\\WineU]'
[[ -e $m/corvenna-pending/previous-user.reg ]] && { echo "a: a second copy of user.reg is kept"; fail=1; }
# The change outside the restored parts stays in its hive, and nothing is said of it.
has a "$m/system.reg" '[Hardware\\WineH]'
lacks a "$work/open.txt" 'HKEY_LOCAL_MACHINE\SOFTWARE changed'
lacks a "$work/open.txt" 'HKEY_LOCAL_MACHINE\SYSTEM changed'
lacks a "$work/open.txt" 'system.reg as it was'
no_leftovers a previous-system.reg previous-userdef.reg user.reg.changed-1
# The next replacement of user.reg keeps the copy.
queue_put_back
opening a2
has a2 "$m/corvenna-pending/user.reg.changed-1" '[Software\\WineU]'
lacks a2 "$work/open.txt" 'changed after'

# --- a put-back over a line Wine appended, its opening stopped at each step of the replacement ---
for step in none apply-journaled apply-renamed:1 apply-told apply-marked; do
    fresh
    queue_put_back
    wine_adds "$m/user.reg" 'Software\\WineP'
    if [[ $step != none ]]; then
        CVN_DEV_STOP_AT=$step "$dev" hive list --machine "$m" > /dev/null 2> "$work/stop.txt"
        [[ $? == 99 ]] || { echo "$step: not stopped"; cat "$work/stop.txt"; fail=1; }
    fi
    opening "$step"
    lacks "$step" "$m/user.reg" 'PutBack'
    lacks "$step" "$m/user.reg" 'WineP'
    has "$step" "$m/corvenna-pending/user.reg.changed-1" '[Software\\WineP]'
    # Told once over the stop, the notice with it.
    cat "$work/stop.txt" "$work/open.txt" 2> /dev/null > "$work/both.txt"
    [[ $(grep -c '^cvn-dev: carried out: ' "$work/both.txt") == 1 ]] || { echo "$step: the put-back is not told once"; cat "$work/both.txt"; fail=1; }
    [[ $(grep -c "$changed_line" "$work/both.txt") == 1 ]] || { echo "$step: the change is not told once"; cat "$work/both.txt"; fail=1; }
    has "$step" "$work/both.txt" "is kept as $m/corvenna-pending/user.reg.changed-1."
    lacks "$step" "$work/both.txt" 'not replaced'
    lacks "$step" "$work/both.txt" 'is not one of this program'
    no_leftovers "$step" previous-system.reg previous-userdef.reg user.reg.changed-1
    rm -f "$work/stop.txt"
done

# --- a record queued without a note of its part (as an earlier build queued it): carried out as always ---
fresh
queue_put_back
rm "$m/corvenna-pending/queued-parts.txt"
wine_adds "$m/user.reg" 'Software\\WineO'
opening old
lacks old "$m/user.reg" 'PutBack'
has old "$work/open.txt" 'carried out: '
lacks old "$work/open.txt" 'changed after'
lacks old "$work/open.txt" 'notice:'
has old "$m/corvenna-pending/previous-user.reg" '[Software\\WineO]'
no_leftovers old previous-system.reg previous-userdef.reg previous-user.reg

# --- a compaction over a hive changed since: dropped and told, the change kept ---
fresh
# Keys that hold nothing but a subkey: slack the compaction leaves out.
for i in 1 2 3 4 5; do
    printf '\n[Software\\\\Pad%s] 1700000000\n#time=1d9e8689636227c\n\n[Software\\\\Pad%s\\\\Leaf] 1700000000\n#time=1d9e8689636227c\n"v"="x"\n' \
        "$i" "$i" >> "$m/user.reg"
done
"$dev" hive compact --machine "$m" > "$work/compact.txt" 2>&1
grep -q '^queued 1 hive' "$work/compact.txt" || { echo "compact: nothing queued"; cat "$work/compact.txt"; fail=1; }
wine_adds "$m/user.reg" 'Software\\WineC'
opening compact
has compact "$m/user.reg" '[Software\\WineC]'
has compact "$work/open.txt" 'was not replaced by its compacted copy: it changed after the compaction'
lacks compact "$work/open.txt" 'changed after the restore'
[[ -e $m/corvenna-pending/index.txt ]] && { echo "compact: something is left queued"; fail=1; }
no_leftovers compact

exit $fail
