#!/bin/bash
# A Wine server that starts while an opening puts hives in place (Wine 8's own `wineserver`, started while
# the opening is paused after its first rename): the opening tells nothing as put back, says that the next
# start checks, and that start, once the server ended, tells what the hives hold; a save's journal settled
# the same way keeps its lines for the next opening. A put-back stopped after its report and before its
# journal noted it is told once when an opening that cannot complete it (a Wine server runs, or another
# process shares the machine's hold) shows it first.
source "$(dirname "$0")/common.sh"
# shellcheck source=journal_kit.sh
source "$(dirname "$0")/journal_kit.sh"
if ! command -v wineserver > /dev/null; then
    echo "skipped: Wine is not installed here, so no Wine server can run for a machine"
    exit 0
fi
# What this run started ends with it, each by its pid.
server= holder= opener=
trap '[[ -n $opener ]] && { kill -CONT "$opener"; kill "$opener"; } 2> /dev/null
      [[ -n $server ]] && kill "$server" 2> /dev/null; [[ -n $holder ]] && kill "$holder" 2> /dev/null; rm -rf "$work"' EXIT

m="$work/m"
export XDG_RUNTIME_DIR="$work/rt"
mkdir -m 700 "$XDG_RUNTIME_DIR"



# The machine afresh, its hives as Wine itself writes them (as in a machine Wine has run).
fresh() {
    rm -rf "$m"
    cp -r "$demo" "$m"
    start_server
    end_server fresh
}

opening_into() { # label, what it said
    timeout 60 "$dev" hive list --machine "$m" > /dev/null 2> "$2" || { echo "$1: the opening failed"; cat "$2"; fail=1; }
}

# An opening paused after the Nth time it reaches STEP, a Wine server started for the machine there, and
# the opening let go on: what it said in the file given.
served_opening() { # label, step:N, what it said
    paused_opening "$1" "$2" "$3" start_server
}

# A restore point taken, then keys set in the three hives, then its put-back queued.
queue_put_back() {
    "$dev" hive restorepoint --machine "$m" > /dev/null
    local key
    for key in 'HKEY_LOCAL_MACHINE' 'HKEY_CURRENT_USER' 'HKEY_USERS\.DEFAULT'; do
        "$dev" reg set --machine "$m" "$key\\Software\\PutBack" v 1 after > /dev/null
    done
    "$dev" hive restorepoint --machine "$m" 1 > /dev/null
}

# --- a put-back whose opening a Wine server starts during ---
fresh
queue_put_back
served_opening queue apply-renamed:1 "$work/open1.txt"
has queue "$work/open1.txt" 'while a Wine server started for'
has queue "$work/open1.txt" 'The next start checks'
lacks queue "$work/open1.txt" 'carried out:'
lacks queue "$work/open1.txt" 'put back:'
end_server queue
opening_into queue-checked "$work/open2.txt"
lacks queue-checked "$work/open2.txt" 'not checked'
# Each hive either holds the restore and is told put back, or holds Wine's copy and is told so.
for f in system.reg user.reg userdef.reg; do
    if grep -qF PutBack "$m/$f"; then
        grep -q "$f holds the copy Wine wrote" "$work/open2.txt" ||
            { echo "queue-checked: $f lost the restore untold"; cat "$work/open2.txt"; fail=1; }
    fi
done
[[ $(grep -c '^cvn-dev: carried out: ' "$work/open1.txt" "$work/open2.txt" | awk -F: '{s += $NF} END {print s}') -le 1 ]] ||
    { echo "queue: the put-back is told twice"; fail=1; }
grep -q '^cvn-dev: put back: ' "$work/open2.txt" || grep -q 'holds the copy Wine wrote' "$work/open2.txt" ||
    { echo "queue-checked: nothing is told"; cat "$work/open2.txt"; fail=1; }
opening_into queue-after "$work/open3.txt"
lacks queue-after "$work/open3.txt" 'carried out:'
lacks queue-after "$work/open3.txt" 'Wine'
ls "$m/corvenna-pending" 2> /dev/null | grep -E '^(unchecked-|put-in-|apply\.txt|index\.txt)' &&
    { echo "queue-after: the check left files"; fail=1; }

# --- a save's journal settled by an opening a Wine server starts during ---
fresh
printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"SaveJm"="saved"\r\n\r\n[%s]\r\n"SaveJu"="saved"\r\n' \
    'HKEY_LOCAL_MACHINE\Software\SaveJ' 'HKEY_CURRENT_USER\Software\SaveJ' > "$work/save.reg"
CVN_DEV_STOP_AT=save-renamed:1 timeout 60 "$dev" reg import --machine "$m" "$work/save.reg" > /dev/null 2>&1
[[ -f $m/.corvenna-renames ]] || { echo "store: the save left no journal"; fail=1; }
served_opening store settle-renamed:1 "$work/open1.txt"
has store "$work/open1.txt" 'while a Wine server started for'
[[ -f $m/.corvenna-renames ]] || { echo "store: the journal went while a Wine server runs"; fail=1; }
end_server store
opening_into store-after "$work/open2.txt"
for pair in system.reg:SaveJm user.reg:SaveJu; do
    f=${pair%%:*} v=${pair#*:}
    grep -qF "\"$v\"=\"saved\"" "$m/$f" && continue
    kept=$(grep -o "kept as [^ ]*$f\.unsaved-[0-9]*" "$work/open2.txt" | head -1)
    kept=${kept#kept as }
    [[ -n $kept && -f $kept ]] && grep -qF "\"$v\"=\"saved\"" "$kept" ||
        { echo "store-after: $v is neither in $f nor in a copy the notice names"; cat "$work/open2.txt"; fail=1; }
done
[[ ! -e $m/.corvenna-renames ]] || { echo "store-after: the journal waits still"; fail=1; }

# --- a put-back stopped after its report, shown first by an opening that cannot complete it ---
hold_file() {
    local id
    id=$(printf 'dev-ino:%s' "$(stat -c '%d:%i' "$m")" | sha256sum | cut -c1-16)
    mkdir -p -m 700 "$XDG_RUNTIME_DIR/corvenna/m$id"
    printf '%s' "$XDG_RUNTIME_DIR/corvenna/m$id/.machine-held"
}
for blocker in server hold; do
    fresh
    queue_put_back
    CVN_DEV_STOP_AT=apply-told timeout 60 "$dev" hive list --machine "$m" > /dev/null 2> "$work/stopped.txt"
    grep -qx 'stopped at apply-told' "$work/stopped.txt" || { echo "$blocker: not stopped at apply-told"; fail=1; }
    if [[ $blocker == server ]]; then
        start_server
    else
        rm -f "$work/held"
        (exec 9>> "$(hold_file)" && flock -s 9 && : > "$work/held" && exec sleep 120) &
        holder=$!
        for _ in $(seq 100); do [[ -e $work/held ]] && break; sleep 0.05; done
    fi
    opening_into "$blocker" "$work/open1.txt"
    if [[ $blocker == server ]]; then
        end_server "$blocker"
    else
        kill "$holder"
        { wait "$holder"; } 2> /dev/null
        holder=
    fi
    opening_into "$blocker-after" "$work/open2.txt"
    opening_into "$blocker-last" "$work/open3.txt"
    told=$(cat "$work/open1.txt" "$work/open2.txt" "$work/open3.txt" | grep -c '^cvn-dev: carried out: ')
    [[ $told == 1 ]] || { echo "$blocker: the put-back is told $told times"; cat "$work/open1.txt" "$work/open2.txt"; fail=1; }
    for f in system.reg user.reg userdef.reg; do lacks "$blocker" "$m/$f" PutBack; done
    [[ ! -e $m/corvenna-pending/apply.txt ]] || { echo "$blocker: the journal waits still"; fail=1; }
done

exit $fail
