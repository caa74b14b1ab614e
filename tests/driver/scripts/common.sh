# Sourced by the driver scripts, which take the driver and the demo machine as their arguments:
# `dev` and `demo`, a work folder `work` removed on exit, `fail` for the exit code, and the helpers
# they share.
set -u
dev=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# The UTF-16LE bytes of a text as hex digits, as `reg get` prints data. ASCII text is converted in
# the shell itself: the scripts call it often, and a pipe of programs costs more than their checks.
utf16hex() {
    local text=$1 out='' c i
    if [[ $text == *[![:ascii:]]* ]]; then
        printf '%s' "$text" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -d ' \n'
        return
    fi
    for ((i = 0; i < ${#text}; i++)); do
        printf -v c '%02x00' "'${text:i:1}"
        out+=$c
    done
    printf '%s' "$out"
}

# Imports an undo file and compares the registry with a sorted dump taken before the change: a
# value taken back is added to its key again, after the values that stayed.
undo_restores() { # label, machine, undo file, sorted dump before
    "$dev" reg import --machine "$2" "$3" > /dev/null 2>&1 || { echo "$1: the undo file does not import"; fail=1; }
    "$dev" reg dump --machine "$2" | sort > "$work/restored.txt"
    cmp -s "$4" "$work/restored.txt" || {
        echo "$1: the undo file does not restore the registry"
        diff "$4" "$work/restored.txt" | head -20
        fail=1
    }
}

# Imports the undo files `$work/LABEL.reg` of the labels given, last first, and compares the registry with the sorted dump `$work/before.txt` taken before the changes.
undo_all_restore() { # machine, then the labels in the order of their changes
    local m=$1 i
    shift
    local labels=("$@")
    for ((i = ${#labels[@]} - 1; i >= 0; i--)); do
        "$dev" reg import --machine "$m" "$work/${labels[$i]}.reg" > /dev/null 2>&1 ||
            { echo "${labels[$i]}: the undo file does not import"; fail=1; }
    done
    "$dev" reg dump --machine "$m" | sort > "$work/restored.txt"
    cmp -s "$work/before.txt" "$work/restored.txt" || {
        echo "the undo files do not restore the registry"
        diff "$work/before.txt" "$work/restored.txt" | head -20
        fail=1
    }
}

# `cvn-dev search` on the machine `$work/m` with an undo file `$work/LABEL.reg`: its output in
# `$work/out.txt` and `$work/err.txt`, its exit code checked.
search() { # label, expected exit code, then the search arguments
    local label=$1 want=$2
    shift 2
    "$dev" search --machine "$work/m" "$@" --undo "$work/$label.reg" > "$work/out.txt" 2> "$work/err.txt"
    local rc=$?
    [ "$rc" = "$want" ] || { echo "$label: exit $rc, $want expected"; cat "$work/out.txt" "$work/err.txt"; fail=1; }
}
# The counts of "corrected" and "failed" lines in `$work/out.txt`.
lines() { # label, the number of "corrected" lines, the number of "failed" lines
    local corrected=0 failed=0 line
    while IFS= read -r line; do
        case $line in
            corrected$'\t'*) corrected=$((corrected + 1)) ;;
            failed$'\t'*) failed=$((failed + 1)) ;;
        esac
    done < "$work/out.txt"
    [ "$corrected $failed" = "$2 $3" ] ||
        { echo "$1: $corrected corrected and $failed failed, $2 and $3 expected"; cat "$work/out.txt"; fail=1; }
}
# Imports `$work/LABEL.reg` into `$work/m` and compares with `$work/before.txt`.
undone() { undo_restores "$1" "$work/m" "$work/$1.reg" "$work/before.txt"; } # label

# Plants, in the machine folder given, entries that one fix of everything corrects and two
# categories list for one value: an application path whose only value names a missing file, a
# type library whose files and help folder are gone, a file type with its icon and command, an
# extension and an installer folder. The demo's lumen.exe loses its Path first: deleting the
# default value of a key whose Path names a folder that lacks the program leaves a key that a
# second scan rightly finds as a new entry. Exits the script when a value cannot be set.
set_value_in() { # machine folder, then the `reg set` arguments; exits the script when refused
    local m=$1
    shift
    "$dev" reg set --machine "$m" "$@" || { echo "cannot set $1 $2"; exit 1; }
}
plant_ghost_entries() { # machine folder
    local m=$1
    local hklm='HKEY_LOCAL_MACHINE\Software'
    local apps="$hklm\Microsoft\Windows\CurrentVersion\App Paths"
    local lib="$hklm\Classes\TypeLib\{6D1C2B3A-4E5F-4071-8A9B-0C1D2E3F4A5B}\1.0"
    local doc="$hklm\Classes\Ghost.Document"
    # One import: each key in the order `reg set` would make it, each string with its terminator.
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
        "[$apps\lumen.exe]" '"Path"=-' '' \
        "[$apps\ghost.exe]" '@="C:\\Gone\\ghost.exe"' '' \
        "[$lib]" '@="Ghost Type Library"' '' \
        "[$lib\0\win32]" '@="C:\\Gone\\ghost.tlb"' '' \
        "[$lib\FLAGS]" '@="0"' '' \
        "[$lib\HELPDIR]" '@="C:\\Gone\\Help"' '' \
        "[$hklm\Classes\.ghx]" '@="Ghost.Document"' '' \
        "[$doc]" '@="Ghost Document"' '' \
        "[$doc\DefaultIcon]" '@="C:\\Gone\\ghost.exe,1"' '' \
        "[$doc\shell\open\command]" '@="\"C:\\Gone\\ghost.exe\" \"%1\""' '' \
        "[$hklm\Microsoft\Windows\CurrentVersion\Installer\Folders]" '"C:\\Gone\\GhostFolder\\"=""' \
        > "$m.ghost.reg"
    "$dev" reg import --machine "$m" "$m.ghost.reg" > /dev/null || { echo "cannot plant the ghost entries"; exit 1; }
    rm -f "$m.ghost.reg"
}
