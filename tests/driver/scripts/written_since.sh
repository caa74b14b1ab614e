#!/bin/bash
# A hive written after an opening put a restore or a save in it and before the next start's check: by a
# plain append once the opening's last rename is made, and by Wine 8's own `wineserver` started while the
# opening puts the hives in place, with `wine reg add` while it runs (skipped where Wine is not installed).
# After each: every write of the other writer is in its hive or in a file the notice names, no hive is told
# put back that lacks the restore, no restore is told carried out that is not whole, no restore or save is
# said to be absent, and the check writes nothing over what the other writer wrote.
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

append() { # file, text
    printf '%s' "$2" >> "$1"
}

# The hive file of a part the report names as put back.
file_of() { # name
    case $1 in
        HKEY_LOCAL_MACHINE*) echo system.reg ;;
        'HKEY_USERS\.DEFAULT'*) echo userdef.reg ;;
        HKEY_USERS*) echo user.reg ;;
        *) echo "$1" ;;
    esac
}

# What the check of a put-back told, against what the hives hold: a hive told put back holds the restore, the
# restore is told carried out only when all three do, and a hive that lacks it is told as one that may or
# may not hold it; no restore is said to be absent, and nothing of the check is left.
check_told() { # label, what the check said
    local label=$1 said=$2 part f whole=1
    for f in system.reg user.reg userdef.reg; do grep -qF PutBack "$m/$f" && whole=0; done
    while IFS= read -r part; do
        f=$(file_of "$part")
        lacks "$label: $f told put back" "$m/$f" PutBack
    done < <(sed -n 's/^cvn-dev: put back: //p' "$said")
    if [[ $whole == 0 ]]; then
        lacks "$label" "$said" 'carried out:'
        for f in system.reg user.reg userdef.reg; do
            grep -qF PutBack "$m/$f" || continue
            grep -F "$f was changed by Wine or another program" "$said" | grep -qF 'may or may not hold it' ||
                { echo "$label: $f lacks the restore untold"; cat "$said"; fail=1; }
        done
    fi
    lacks "$label" "$said" 'not in the registry'
    ls "$m/corvenna-pending" 2> /dev/null | grep -E '^(unchecked-|put-in-|apply\.txt|index\.txt)' &&
        { echo "$label: the check left files"; fail=1; }
}

# --- a key appended to system.reg once the opening's last rename is made ---
# Its own key: the restore holds, told put back with the word that the file was written since. The key the
# restore took out: it may or may not hold the restore, and nothing is told carried out.
for what in own taken-out; do
    rm -rf "$m"
    cp -r "$demo" "$m"
    queue_put_back
    if [[ $what == own ]]; then
        block=$'\n[Software\\\\Appended] 1700000000\n"by"="append"\n'
    else
        block=$'\n[Software\\\\PutBack] 1700000000\n"v"="append"\n'
    fi
    paused_opening "append-$what" apply-renamed:3 "$work/open1.txt" append "$m/system.reg" "$block"
    lacks "append-$what" "$work/open1.txt" 'carried out:'
    has "append-$what" "$work/open1.txt" 'The next start checks'
    cp "$m/system.reg" "$work/appended.reg"
    opening_into "append-$what-checked" "$work/open2.txt"
    cmp -s "$m/system.reg" "$work/appended.reg" || { echo "append-$what: the check wrote over the append"; fail=1; }
    check_told "append-$what-checked" "$work/open2.txt"
    if [[ $what == own ]]; then
        has "append-$what" "$m/system.reg" '"by"="append"'
        has "append-$what" "$work/open2.txt" 'carried out: restore point 1'
        has "append-$what" "$work/open2.txt" 'put back: HKEY_LOCAL_MACHINE'
        has "append-$what" "$work/open2.txt" 'Wine or another program wrote to the file after that'
    else
        has "append-$what" "$m/system.reg" '"v"="append"'
        lacks "append-$what" "$work/open2.txt" 'put back: HKEY_LOCAL_MACHINE'
    fi
    opening_into "append-$what-after" "$work/open3.txt"
    lacks "append-$what-after" "$work/open3.txt" 'carried out:'
    lacks "append-$what-after" "$work/open3.txt" 'Wine'
done

# --- a save's journal: a key appended to system.reg once the settling's renames are made ---
# The lines stay for the next opening, which leaves the file as written and keeps the save's text: the file
# may or may not hold the save. The sentence promises only what the next start does.
rm -rf "$m"
cp -r "$demo" "$m"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"SaveJm"="saved"\r\n\r\n[%s]\r\n"SaveJu"="saved"\r\n' \
    'HKEY_LOCAL_MACHINE\Software\SaveJ' 'HKEY_CURRENT_USER\Software\SaveJ' > "$work/save.reg"
CVN_DEV_STOP_AT=save-renamed:1 timeout 60 "$dev" reg import --machine "$m" "$work/save.reg" > /dev/null 2>&1
[[ -f $m/.corvenna-renames ]] || { echo "store-append: the save left no journal"; fail=1; }
# The hive the save had not put in place yet is the one the settling renames.
if grep -qF '"SaveJm"="saved"' "$m/system.reg"; then
    f=user.reg v=SaveJu other=system.reg
else
    f=system.reg v=SaveJm other=user.reg
fi
paused_opening store-append settle-renamed:1 "$work/open1.txt" append "$m/$f" \
    $'\n[Software\\\\Appended] 1700000000\n"by"="append"\n'
has store-append "$work/open1.txt" 'The next start puts the save in again where Wine wrote back the text'
lacks store-append "$work/open1.txt" 'tells what they hold'
opening_into store-append-after "$work/open2.txt"
# Settled again as soon as no server runs: by the store when it loads the hives at that same opening, else
# at the next.
cat "$work/open1.txt" "$work/open2.txt" > "$work/told.txt"
has store-append "$m/$f" '"by"="append"'
lacks store-append "$work/told.txt" "$other"
has store-append "$work/told.txt" 'may or may not hold the save'
lacks store-append "$work/told.txt" 'was not completed'
kept=$(grep -o "kept as [^ ]*$f\.unsaved-[0-9]*" "$work/told.txt" | head -1)
kept=${kept#kept as }
[[ -n $kept && -f $kept ]] && grep -qF "\"$v\"=\"saved\"" "$kept" ||
    { echo "store-append: the save's text is not kept where the notice says"; cat "$work/told.txt"; fail=1; }
[[ ! -e $m/.corvenna-renames ]] || { echo "store-append: the journal waits still"; fail=1; }

if ! command -v wine > /dev/null || ! command -v wineserver > /dev/null || ! command -v wineboot > /dev/null; then
    echo "skipped: Wine is not installed here, so no Wine server can run for a machine"
    exit $fail
fi

# --- Wine 8's own server started while an opening puts the hives in place, and `wine reg add` under it ---
# A machine Wine made itself, so that its programs run in it.
rm -rf "$m"
WINEPREFIX=$m WINEDEBUG=-all timeout 240 wineboot -i > "$work/wineboot.txt" 2>&1 ||
    { echo "wine: the machine could not be made"; cat "$work/wineboot.txt"; exit 1; }
WINEPREFIX=$m WINEDEBUG=-all timeout 60 wineserver -w
wine_add() { # key, value
    WINEPREFIX=$m WINEDEBUG=-all timeout 120 wine reg add "$1" /v "$2" /d wine /f > /dev/null 2>> "$work/wine.txt" ||
        { echo "wine: reg add $1 failed"; cat "$work/wine.txt"; fail=1; }
}
queue_put_back
paused_opening wine apply-renamed:1 "$work/open1.txt" start_server
has wine "$work/open1.txt" 'while a Wine server started for'
lacks wine "$work/open1.txt" 'carried out:'
wine_add 'HKLM\Software\WineAdded' byWine
wine_add 'HKCU\Software\WineAdded' byWine
end_server wine
opening_into wine-checked "$work/open2.txt"
check_told wine-checked "$work/open2.txt"
for f in system.reg user.reg; do has "wine: $f" "$m/$f" '"byWine"="wine"'; done
opening_into wine-after "$work/open3.txt"
lacks wine-after "$work/open3.txt" 'carried out:'

# The same machine: a save's journal settled while Wine's server starts, a key added under it.
printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"SaveWm"="saved"\r\n\r\n[%s]\r\n"SaveWu"="saved"\r\n' \
    'HKEY_LOCAL_MACHINE\Software\SaveW' 'HKEY_CURRENT_USER\Software\SaveW' > "$work/save.reg"
CVN_DEV_STOP_AT=save-renamed:1 timeout 60 "$dev" reg import --machine "$m" "$work/save.reg" > /dev/null 2>&1
[[ -f $m/.corvenna-renames ]] || { echo "wine-store: the save left no journal"; fail=1; }
paused_opening wine-store settle-renamed:1 "$work/open1.txt" start_server
has wine-store "$work/open1.txt" 'The next start puts the save in again'
wine_add 'HKLM\Software\WineSaved' byWine
wine_add 'HKCU\Software\WineSaved' byWine
end_server wine-store
opening_into wine-store-after "$work/open2.txt"
lacks wine-store-after "$work/open2.txt" 'was not completed'
for pair in system.reg:SaveWm user.reg:SaveWu; do
    f=${pair%%:*} v=${pair#*:}
    has "wine-store: $f" "$m/$f" '"byWine"="wine"'
    grep -qF "\"$v\"=\"saved\"" "$m/$f" && continue
    kept=$(grep -o "kept as [^ ]*$f\.unsaved-[0-9]*" "$work/open2.txt" | head -1)
    kept=${kept#kept as }
    [[ -n $kept && -f $kept ]] && grep -qF "\"$v\"=\"saved\"" "$kept" ||
        { echo "wine-store: $v is neither in $f nor in a copy the notice names"; cat "$work/open2.txt"; fail=1; }
    grep -qF 'may or may not hold the save' "$work/open2.txt" ||
        { echo "wine-store: $f is told as one that lacks the save"; cat "$work/open2.txt"; fail=1; }
done
[[ ! -e $m/.corvenna-renames ]] || { echo "wine-store: the journal waits still"; fail=1; }

exit $fail
