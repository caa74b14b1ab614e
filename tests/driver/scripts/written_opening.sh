#!/bin/bash
# Another program writes a hive while an opening puts a restore back: after the opening decided (paused
# once its journal is written) or between two of its renames. The hive is never renamed over: it is put
# back once more at the same opening, its text kept and named; where it cannot be at that opening (Wine 8's
# own server runs, started there, and `wine reg add` writes through it) it stays queued with its copy, the
# restore is told as done in part, and the next start puts the rest back. After each: every key the other
# program wrote is in its hive or in a file the notice names, "carried out" is told once and only when every
# hive holds the restore, and no copy the queue's index names is missing.
source "$(dirname "$0")/common.sh"
# shellcheck source=journal_kit.sh
source "$(dirname "$0")/journal_kit.sh"
# What this run started ends with it, each by its pid.
server= opener=
trap '[[ -n $opener ]] && { kill -CONT "$opener"; kill "$opener"; } 2> /dev/null
      [[ -n $server ]] && kill "$server" 2> /dev/null; rm -rf "$work"' EXIT

m="$work/m"
export XDG_RUNTIME_DIR="$work/rt"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A key block appended to a hive file, as a plain writer does.
append_key() { # hive file, key name below Software
    printf '\n[Software\\\\%s] 1700000000\n#time=1d9e8689636227c\n"by"="other"\n' "$2" >> "$1"
}
# The key block `[Software\\NAME]` is in the hive, or in a file the notice (the files given) names as kept.
kept_somewhere() { # label, hive file, key name, what the openings said...
    local label=$1 hive=$2 key=$3 file
    shift 3
    grep -qF "[Software\\\\$key]" "$hive" && return
    for file in $(cat "$@" | grep -o "kept as $m/corvenna-pending/[^ ]*" | sed -e 's/^kept as //' -e 's/\.$//' | sort -u); do
        [[ -f $file ]] && grep -qF "[Software\\\\$key]" "$file" && return
    done
    echo "$label: $key is neither in $(basename "$hive") nor in a file the notice names"
    cat "$@"
    fail=1
}
# Every copy the queue's index names is there.
copies_there() { # label
    local copy
    [[ -f $m/corvenna-pending/index.txt ]] || return 0
    for copy in $(cut -f3 "$m/corvenna-pending/index.txt"); do
        [[ -f $m/corvenna-pending/$copy ]] || { echo "$1: the queue names $copy, which is gone"; fail=1; }
    done
}
told_count() { # what the openings said...
    cat "$@" | grep -c '^cvn-dev: carried out: '
}

# --- a hive written after the opening decided, and between two of its renames: put back at that opening ---
for step in apply-journaled:1 apply-renamed:1; do
    rm -rf "$m"
    cp -r "$demo" "$m"
    queue_put_back
    # The first file renamed is another hive than the one written.
    [[ $(head -1 "$m/corvenna-pending/index.txt" | cut -f1) != user.reg ]] || { echo "$step: user.reg is renamed first"; fail=1; }
    paused_opening "$step" "$step" "$work/open1.txt" append_key "$m/user.reg" Other
    has "$step" "$work/open1.txt" 'paused at'
    for f in system.reg user.reg userdef.reg; do lacks "$step" "$m/$f" PutBack; done
    kept_somewhere "$step" "$m/user.reg" Other "$work/open1.txt"
    [[ $(told_count "$work/open1.txt") == 1 ]] || { echo "$step: the put-back is not told once"; cat "$work/open1.txt"; fail=1; }
    lacks "$step" "$work/open1.txt" 'no hive was changed'
    lacks "$step" "$work/open1.txt" 'only in part'
    [[ ! -e $m/corvenna-pending/index.txt ]] || { echo "$step: still queued"; cat "$m/corvenna-pending/index.txt"; fail=1; }
    opening "$step-after"
    lacks "$step-after" "$work/open.txt" 'carried out'
    lacks "$step-after" "$work/open.txt" 'cannot be read'
    lacks "$step-after" "$work/open.txt" 'no hive was changed'
done

# --- the same while Wine 8's own server runs and `wine reg add` writes through it: left queued in part ---
if ! command -v wine > /dev/null || ! command -v wineserver > /dev/null; then
    echo "skipped: Wine is not installed here, so no Wine server can run for a machine"
    exit $fail
fi
# A machine Wine made itself, so that its programs run in it.
rm -rf "$m"
WINEPREFIX=$m WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' timeout 200 wineboot -i > "$work/wineboot.txt" 2>&1
WINEPREFIX=$m timeout 60 wineserver -w
[[ -f $m/system.reg && -f $m/user.reg ]] || { echo "wine: no machine was made"; cat "$work/wineboot.txt"; exit 1; }
rm -rf "$m/corvenna-pending"
queue_put_back
wine_writes() {
    append_key "$m/user.reg" Other
    start_server
    WINEPREFIX=$m WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' timeout 60 \
        wine reg add 'HKCU\Software\ByWine' /v by /d wine /f > "$work/wine.txt" 2>&1 ||
        { echo "wine: reg add failed"; cat "$work/wine.txt"; fail=1; }
}
paused_opening wine apply-journaled:1 "$work/open1.txt" wine_writes
[[ $(told_count "$work/open1.txt") == 0 ]] || { echo "wine: told carried out while a hive waits"; cat "$work/open1.txt"; fail=1; }
has wine "$work/open1.txt" 'was carried out only in part'
has wine "$work/open1.txt" 'is still queued'
lacks wine "$work/open1.txt" 'no hive was changed'
has wine "$m/corvenna-pending/index.txt" 'user.reg'
copies_there wine
end_server wine
opening wine-after
cp "$work/open.txt" "$work/open2.txt"
opening wine-last
cp "$work/open.txt" "$work/open3.txt"
told=$(told_count "$work/open1.txt" "$work/open2.txt" "$work/open3.txt")
[[ $told -le 1 ]] || { echo "wine: the put-back is told $told times"; cat "$work/open2.txt"; fail=1; }
lacks wine-after "$work/open2.txt" 'no hive was changed'
lacks wine-after "$work/open2.txt" 'cannot be read'
lacks wine-after "$m/user.reg" PutBack
for key in Other ByWine; do kept_somewhere wine-after "$m/user.reg" $key "$work/open1.txt" "$work/open2.txt"; done
# Told carried out only where every hive holds the restore.
if [[ $told == 1 ]]; then
    for f in system.reg user.reg userdef.reg; do
        grep -qF PutBack "$m/$f" && { echo "wine-after: told carried out, and $f lacks the restore"; cat "$work/open1.txt" "$work/open2.txt"; fail=1; }
    done
fi
[[ ! -e $m/corvenna-pending/index.txt ]] || { echo "wine-after: still queued"; fail=1; }
copies_there wine-after

exit $fail
