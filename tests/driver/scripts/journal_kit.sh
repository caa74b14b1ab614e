#!/usr/bin/env bash
# What the journal scripts share: checks of what a file says, and a Wine server for the machine `$m`
# (its pid in `server`, its output in `$work/wineserver.txt`). Sourced after common.sh; the caller
# sets `m`, `work` and `fail`.

# An opening of a machine: what it said in `$work/open.txt`.
opening() { # label, folder (the machine `$m` when not given)
    timeout 60 "$dev" hive list --machine "${2:-$m}" > /dev/null 2> "$work/open.txt" || {
        echo "$1: the opening failed"
        cat "$work/open.txt"
        fail=1
    }
}

has() { # label, file, text
    grep -qF -- "$3" "$2" 2> /dev/null || { echo "$1: $(basename "$2") lacks $3"; fail=1; }
}
lacks() { # label, file, text
    if grep -qF -- "$3" "$2" 2> /dev/null; then
        echo "$1: $(basename "$2") still holds $3"
        fail=1
    fi
}

# Whether the socket of a Wine server for the machine `$m` is there, where Wine puts it: in the folder
# named after the machine folder's device and inode, in the temp folder ($TMPDIR, else /tmp) below
# ".wine-<uid>" or, with Debian's Wine, below the folder the machine's "wineserver" file names.
server_socket() {
    local leaf root
    leaf=$(printf 'server-%x-%x' "$(stat -c %d "$m")" "$(stat -c %i "$m")")
    for root in "${TMPDIR:-/tmp}" /tmp; do
        [[ -S $root/.wine-$(id -u)/$leaf/socket ]] && return 0
        [[ -f $m/wineserver && -S $root/$(cat "$m/wineserver")/$leaf/socket ]] && return 0
    done
    return 1
}
# A Wine server for the machine `$m`, its pid in `server`, once it runs (as the program sees it).
start_server() {
    WINEPREFIX=$m WINEDEBUG=-all wineserver -f -p > "$work/wineserver.txt" 2>&1 &
    server=$!
    for _ in $(seq 200); do
        server_socket && return
        sleep 0.05
    done
    echo "the Wine server did not start"
    cat "$work/wineserver.txt"
    fail=1
}
end_server() { # label
    kill "$server"
    timeout 30 tail --pid="$server" -f /dev/null || { kill -KILL "$server"; echo "$1: the Wine server did not end"; fail=1; }
    { wait "$server"; } 2> /dev/null
    server=
}

# An opening of the machine `$m`: what it said in the file given.
opening_into() { # label, what it said
    timeout 120 "$dev" hive list --machine "$m" > /dev/null 2> "$2" || { echo "$1: the opening failed"; cat "$2"; fail=1; }
}

# An opening paused the Nth time it reaches STEP (its pid in `opener` meanwhile), the command given run while
# it waits (another writer, a Wine server started), and the opening let go on: what it said in the file given.
paused_opening() { # label, step:N, what it said, then the command
    local label=$1 step=$2 said=$3
    shift 3
    # Not under `timeout`: the pause stops the driver itself, whose pid is the one watched and continued.
    CVN_DEV_PAUSE_AT=$step "$dev" hive list --machine "$m" > /dev/null 2> "$said" &
    opener=$!
    local state=
    for _ in $(seq 400); do
        state=$(awk '{print $3}' "/proc/$opener/stat" 2> /dev/null)
        [[ $state == T ]] && break
        sleep 0.05
    done
    [[ $state == T ]] || { echo "$label: the opening did not pause at $step"; cat "$said"; fail=1; }
    "$@"
    kill -CONT "$opener" 2> /dev/null
    wait "$opener" || { echo "$label: the opening failed"; cat "$said"; fail=1; }
    opener=
}

# A restore point taken, then keys set in the three hives, then its put-back queued: the restore takes the
# keys out again.
queue_put_back() {
    "$dev" hive restorepoint --machine "$m" > /dev/null || { echo "no restore point made"; exit 1; }
    local key
    for key in 'HKEY_LOCAL_MACHINE' 'HKEY_CURRENT_USER' 'HKEY_USERS\.DEFAULT'; do
        "$dev" reg set --machine "$m" "$key\\Software\\PutBack" v 1 after > /dev/null
    done
    "$dev" hive restorepoint --machine "$m" 1 > /dev/null || { echo "the put-back is not queued"; exit 1; }
}
