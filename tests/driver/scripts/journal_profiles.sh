#!/bin/bash
# A save of several hives that includes another user's hive (a second profile's NTUSER.DAT), stopped
# between its renames, is completed by the next opening: by the profile list as system.reg holds it once
# the hives beside the journal are settled, also after the machine folder was moved, and in a copy
# without touching the original's files. The line of a profile that leads through a link, out of the
# machine or to a file that is no hive stays with its files and is told at each opening, and nothing there
# changes. While a Wine server runs for the machine nothing is settled (skipped where Wine is not
# installed).
source "$(dirname "$0")/common.sh"
# shellcheck source=journal_kit.sh
source "$(dirname "$0")/journal_kit.sh"

m="$work/m"
# The machine's hold lives in a runtime folder of this run's own.
export XDG_RUNTIME_DIR="$work/rt"
mkdir -m 700 "$XDG_RUNTIME_DIR"
bob='S-1-5-21-9-9-9-1001'
profiles='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\ProfileList'

# A copy of the demo machine with a second profile whose hive holds a run entry of a missing program,
# as the machine's own hives do; "Scan the registry of all users" on.
fresh() {
    rm -rf "$m"
    cp -r "$demo" "$m"
    "$dev" reg set --machine "$m" "$profiles\\$bob" ProfileImagePath 1 'C:\users\bob' > /dev/null
    mkdir -p "$m/drive_c/users/bob"
    printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\%s\n\n#arch=win64\n\n%s\n%s\n' "$bob" \
        '[Software\\Microsoft\\Windows\\CurrentVersion\\Run] 1700000000' \
        '"BobGone"="C:\\users\\bob\\gone.exe"' > "$m/drive_c/users/bob/NTUSER.DAT"
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"MachineGone"="C:\\\\gone\\\\machine.exe"\r\n\r\n[%s]\r\n"UserGone"="C:\\\\gone\\\\user.exe"\r\n' \
        'HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run' \
        'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run' > "$work/plant.reg"
    "$dev" reg import --machine "$m" "$work/plant.reg" > /dev/null
    "$dev" ini set --machine "$m" CVN.ini RegFix LoadScanUserHives 1 > /dev/null
}

# The fix of the run entries stopped after its Nth rename: bob's hive is among those still to be renamed.
stopped_fix() { # label, N
    rm -f "$work/undo.reg"
    CVN_DEV_STOP_AT=save-renamed:$2 timeout 120 "$dev" fix --all --machine "$m" --categories runs \
        --undo "$work/undo.reg" > "$work/out.txt" 2> "$work/err.txt"
    local rc=$?
    if [[ $rc != 99 ]] || ! grep -qx 'stopped at save-renamed' "$work/err.txt"; then
        echo "$1: the fix was not stopped between its renames (exit $rc)"
        cat "$work/out.txt" "$work/err.txt"
        fail=1
    fi
    compgen -G "$m/drive_c/users/bob/.NTUSER.DAT.??????" > /dev/null ||
        { echo "$1: the stopped save left no new file of bob's hive"; fail=1; }
    grep -qF "$(cd "$m" && pwd -P)/drive_c/users/bob" "$m/.corvenna-renames" 2> /dev/null ||
        { echo "$1: the journal names no line of bob's hive"; fail=1; }
}



# The save is whole in the machine `$2`: no run entry is left in any hive, no journal and no new file.
settled() { # label, folder
    lacks "$1" "$2/system.reg" 'MachineGone'
    lacks "$1" "$2/user.reg" 'UserGone'
    lacks "$1" "$2/drive_c/users/bob/NTUSER.DAT" 'BobGone'
    has "$1" "$2/drive_c/users/bob/NTUSER.DAT" "$bob"
    lacks "$1" "$work/open.txt" 'no hive file of this machine'
    lacks "$1" "$work/open.txt" 'A save of'
    [[ ! -e $2/.corvenna-renames ]] || { echo "$1: the journal stays: $(cat "$2/.corvenna-renames")"; fail=1; }
    local left
    left=$(find "$2" -name '.*.??????' -type f | grep -E '/\.(system\.reg|user\.reg|userdef\.reg|NTUSER\.DAT)\.[A-Za-z0-9]{6}$')
    [[ -z $left ]] || { echo "$1: new files left: $left"; fail=1; }
}

# Points bob's profile in the machine's system.reg at another Windows folder, as another program would.
profile_at() { # system.reg, Windows folder
    local old='"ProfileImagePath"="C:\\users\\bob"' text esc=${2//'\'/'\\'}
    text=$(< "$1")
    [[ $text == *"$old"* ]] || { echo "the profile list names no folder of bob"; fail=1; return; }
    printf '%s\n' "${text/"$old"/"\"ProfileImagePath\"=\"$esc\""}" > "$1"
}

# Every file of a folder with its digest, its links as links.
sums() { # folder
    (cd "$1" && find . \( -type f -o -type l \) -print0 | sort -z | xargs -0 sha256sum 2> /dev/null;
        find . -type l -printf '%p -> %l\n' | sort)
}

# --- in place, stopped after each rename before bob's ---
for n in 1 2; do
    fresh
    stopped_fix "in place $n" "$n"
    opening "in place $n" "$m"
    settled "in place $n" "$m"
    opening "in place $n again" "$m"
    lacks "in place $n again" "$work/open.txt" 'no hive file of this machine'
done

# --- the machine folder moved, then opened ---
fresh
stopped_fix moved 1
rm -rf "$m.moved"
mv "$m" "$m.moved"
opening moved "$m.moved"
settled moved "$m.moved"
rm -rf "$m.moved"

# --- a copy opened beside its original: the copy is settled, the original untouched, then settled too ---
fresh
stopped_fix copy 1
rm -rf "$m.copy"
cp -a "$m" "$m.copy"
before=$(sums "$m")
opening copy "$m.copy"
settled copy "$m.copy"
[[ $(sums "$m") == "$before" ]] || { echo "copy: the opening of the copy changed the original's files"; fail=1; }
opening "copy original" "$m"
settled "copy original" "$m"
rm -rf "$m.copy"

# --- a profile that leads through a link, out of the machine or to a file that is no hive: the line stays
# and is told at each opening, and nothing there changes ---
for form in folder-link outside file-link not-a-hive; do
    fresh
    stopped_fix "$form" 1
    mkdir -p "$work/outside"
    rm -rf "$work/outside/bob"
    case $form in
        folder-link) # the profile's folder is a link to a folder of the same machine
            mv "$m/drive_c/users/bob" "$m/drive_c/users/bob.real"
            ln -s bob.real "$m/drive_c/users/bob" ;;
        outside) # the profile list names a copy of the profile's folder outside the machine
            cp -a "$m/drive_c/users/bob" "$work/outside/bob"
            ln -s / "$m/dosdevices/z:"
            profile_at "$m/system.reg" "Z:$(tr / '\\' <<< "$work/outside/bob")"
            grep -qF 'outside\\bob' "$m/system.reg" || { echo "outside: the profile list was not changed"; fail=1; } ;;
        file-link) # the hive file is a link to a copy of it outside the machine
            cp -a "$m/drive_c/users/bob" "$work/outside/bob"
            rm "$m/drive_c/users/bob/NTUSER.DAT"
            ln -s "$work/outside/bob/NTUSER.DAT" "$m/drive_c/users/bob/NTUSER.DAT" ;;
        not-a-hive) # another program left a file that is no hive in its place
            printf 'not a hive\n' > "$m/drive_c/users/bob/NTUSER.DAT" ;;
    esac
    inside=$(sums "$m/drive_c/users")
    outside=$(sums "$work/outside")
    for round in 1 2; do
        opening "$form $round" "$m"
        [[ $(grep -c 'which is no hive file of this machine now' "$work/open.txt") == 1 ]] &&
            grep -qF 'NTUSER.DAT' "$work/open.txt" ||
            { echo "$form $round: the line left is not told once"; cat "$work/open.txt"; fail=1; }
        grep -qF 'drive_c/users/bob' "$m/.corvenna-renames" 2> /dev/null ||
            { echo "$form $round: the line of bob's hive is gone from the journal"; fail=1; }
        [[ $(sums "$m/drive_c/users") == "$inside" ]] || { echo "$form $round: the profile folders changed"; fail=1; }
        [[ $(sums "$work/outside") == "$outside" ]] || { echo "$form $round: the folder outside changed"; fail=1; }
    done
    # The hives beside the journal are settled all the same.
    lacks "$form" "$m/user.reg" 'UserGone'
done

# --- opened while a Wine server runs for the machine: nothing is settled, bob's line and new file wait;
# the first opening after the server ended completes bob's hive ---
if ! command -v wineserver > /dev/null; then
    echo "skipped: Wine is not installed here, so no Wine server can run for a machine"
else
    server=
    trap '[[ -n $server ]] && kill "$server" 2> /dev/null; rm -rf "$work"' EXIT
    fresh
    stopped_fix wine 1
    start_server
    waiting=$(sums "$m/drive_c/users")
    opening wine "$m"
    has wine "$work/open.txt" 'a Wine server runs for'
    [[ $(sums "$m/drive_c/users") == "$waiting" ]] || { echo "wine: bob's folder changed under the Wine server"; fail=1; }
    grep -qF 'drive_c/users/bob' "$m/.corvenna-renames" 2> /dev/null ||
        { echo "wine: the line of bob's hive was settled under the Wine server"; fail=1; }
    end_server wine
    opening wine-after "$m"
    lacks wine-after "$work/open.txt" 'a Wine server runs for'
    lacks wine-after "$work/open.txt" 'no hive file of this machine'
    lacks wine-after "$m/drive_c/users/bob/NTUSER.DAT" 'BobGone'
    has wine-after "$m/drive_c/users/bob/NTUSER.DAT" "$bob"
    ! compgen -G "$m/drive_c/users/bob/.NTUSER.DAT.??????" > /dev/null ||
        { echo "wine-after: the new file of bob's hive is left"; fail=1; }
    [[ ! -e $m/.corvenna-renames ]] || { echo "wine-after: the journal stays: $(cat "$m/.corvenna-renames")"; fail=1; }
fi

exit $fail
