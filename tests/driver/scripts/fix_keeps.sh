#!/bin/bash
# A fix deletes only what the user chose and the keys it left truly empty, on copies of the demo
# machine with planted entries:
# - an uninstall entry whose missing uninstall command goes keeps the value and the subkey the user
#   excluded; a type library's version key keeps its excluded value; an application path whose
#   folder list names a missing folder is not deleted over its excluded value (the deletion is
#   refused, counted failed and told with the exclusion); a program id emptied by the fix stays
#   while an extension names it, and a rescan lists the extension's name for it once (it names
#   nothing registered now) and the program id not as an empty key; an uninstall entry
#   with a value whose name holds a line break loses its missing command and nothing else;
# - a fix of the low-risk entries keeps the high-risk value of the same uninstall entry;
# - a fix of the file paths alone keeps an uninstall entry with a subkey and a type library's
#   version key with a value only the type-library rule lists.
# Every key taken along is named on stderr, and every undo file gives the registry back exactly
# (sorted dumps, keys included).
. "$(dirname "$0")/common.sh"
ui='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall'
apps='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\App Paths'
classes='HKEY_LOCAL_MACHINE\Software\Classes'

# Adds a value (its name, or a key's path ending in a backslash) to a section of the exclusions.
keep_in() { # machine, section, registry entry text
    "$dev" ini set --machine "$1" 'C:\ProgramData\Corvenna\CVN_exclusions.ini' "$2" "$3" '' > /dev/null ||
        { echo "cannot set $2 $3"; exit 1; }
}
# Whether the sorted dump holds the value (key path, name) or the key.
has_value() { grep -qF "$(printf 'V\t%s\t%s\t' "$2" "$3")" "$1"; } # dump, key, name
has_key() { grep -qxF "$(printf 'K\t%s' "$2")" "$1"; }              # dump, key
expect() { # label, then a command that must succeed
    local label=$1
    shift
    "$@" || { echo "$label"; fail=1; }
}
# Runs the fix on $m with the arguments given, dumps the registry afterwards into $work/L-after.txt
# and checks that the undo file gives back the dump taken before it (restored at the end).
fix_case() { # label, expected exit code, then the fix arguments
    local label=$1 want=$2
    shift 2
    "$dev" reg dump --machine "$m" | sort > "$work/$label-before.txt" || { echo "$label: cannot dump"; exit 1; }
    "$dev" fix --machine "$m" --undo "$work/$label.reg" "$@" > "$work/$label-out.txt" 2> "$work/$label-err.txt"
    local rc=$?
    [ "$rc" = "$want" ] || {
        echo "$label: exit $rc, $want expected"; cat "$work/$label-out.txt" "$work/$label-err.txt"; fail=1
    }
    "$dev" reg dump --machine "$m" | sort > "$work/$label-after.txt"
}

# --- One fix of everything: exclusions, a refused deletion, a named program id, a line break.
m=$work/a
cp -a "$demo" "$m"
lib="$classes\\TypeLib\\{7E1C2B3A-4E5F-4071-8A9B-0C1D2E3F4A5B}"
set_value_in "$m" "$ui\\BarA" DisplayName REG_SZ 'Bar A'
set_value_in "$m" "$ui\\BarA" UninstallString REG_SZ 'C:\Gone\bara-uninst.exe'
set_value_in "$m" "$ui\\BarA" DisplayIcon REG_SZ 'C:\Gone\bara-icon.exe'
set_value_in "$m" "$ui\\BarA\\Keep" Data REG_SZ 'kept'
keep_in "$m" excl_uninst "$ui\\BarA\\\\DisplayIcon\\"
keep_in "$m" excl_uninst "$ui\\BarA\\Keep\\"
set_value_in "$m" "$lib\\1.0" '' REG_SZ 'Bar Library'
set_value_in "$m" "$lib\\1.0" Extra REG_SZ 'extra'
set_value_in "$m" "$lib\\1.0\\0\\win32" '' REG_SZ 'C:\Gone\bar.tlb'
keep_in "$m" excl_typelib "$lib\\1.0\\\\Extra\\"
set_value_in "$m" "$apps\\barapp.exe" '' REG_SZ 'C:\windows\notepad.exe'
set_value_in "$m" "$apps\\barapp.exe" Path REG_SZ 'C:\GoneFolder'
set_value_in "$m" "$apps\\barapp.exe" KeepMe REG_SZ 'keep'
keep_in "$m" excl_apps "$apps\\barapp.exe\\\\KeepMe\\"
set_value_in "$m" "$classes\\.barx" '' REG_SZ 'BarGone.File'
set_value_in "$m" "$classes\\BarGone.File\\shell\\open\\command" '' REG_SZ 'C:\Gone\bargone.exe'
set_value_in "$m" "$ui\\BarC" DisplayName REG_SZ 'Bar C'
set_value_in "$m" "$ui\\BarC" UninstallString REG_SZ 'C:\Gone\barc-uninst.exe'
set_value_in "$m" "$ui\\BarC" $'line\r\nbreak' REG_SZ 'x'
fix_case all 1 --all
after=$work/all-after.txt
expect "BarA lost what the user excluded" has_value "$after" "$ui\\BarA" DisplayIcon
expect "BarA lost its excluded subkey" has_value "$after" "$ui\\BarA\\Keep" Data
expect "BarA lost its name" has_value "$after" "$ui\\BarA" DisplayName
has_value "$after" "$ui\\BarA" UninstallString && { echo "BarA kept its missing uninstall command"; fail=1; }
expect "the type library's version key lost its excluded value" has_value "$after" "$lib\\1.0" Extra
expect "the type library's version key lost its name" has_value "$after" "$lib\\1.0" ''
has_key "$after" "$lib\\1.0\\0" && { echo "the emptied language key of the type library stays"; fail=1; }
for v in '' Path KeepMe; do
    expect "barapp.exe lost its value '$v'" has_value "$after" "$apps\\barapp.exe" "$v"
done
grep -qiF "failed: $apps\\barapp.exe	Path: " "$work/all-err.txt" && grep -qi 'barapp.exe\\\\keepme' "$work/all-err.txt" ||
    { echo "the refused deletion of barapp.exe is not told with the excluded value:"; cat "$work/all-err.txt"; fail=1; }
[ "$(sed -n 's/^failed\t//p' "$work/all-out.txt")" = 2 ] ||
    { echo "the refused deletion is not counted failed (its two entries)"; cat "$work/all-out.txt"; fail=1; }
expect "the program id .barx names was taken along" has_key "$after" "$classes\\BarGone.File"
has_key "$after" "$classes\\BarGone.File\\shell" && { echo "the emptied shell key of BarGone.File stays"; fail=1; }
grep -qxF "cvn-dev: taken along: $classes\\BarGone.File\\shell" "$work/all-err.txt" ||
    { echo "the keys taken along are not named:"; cat "$work/all-err.txt"; fail=1; }
has_value "$after" "$ui\\BarC" UninstallString && { echo "BarC kept its missing uninstall command"; fail=1; }
expect "BarC lost its name" has_value "$after" "$ui\\BarC" DisplayName
expect "BarC lost its value with a line break" "$dev" reg get --machine "$m" "$ui\\BarC" $'line\r\nbreak' > /dev/null
"$dev" scan --machine "$m" > "$work/again.txt"
# The emptied program id is no empty key of its own: .barx names nothing registered now, listed once.
[ "$(grep -ciF -e '.barx' -e 'BarGone.File' "$work/again.txt")" = 1 ] && grep -iF '.barx' "$work/again.txt" |
    grep -q 'itInvalidReferenceProgID' || { echo "a rescan does not list .barx once, as naming nothing registered"; cat "$work/again.txt"; fail=1; }
grep -iF "\BarA$(printf '\t')" "$work/again.txt" && { echo "a rescan lists BarA, whose rest the user excluded"; fail=1; }
undo_restores "fix --all" "$m" "$work/all.reg" "$work/all-before.txt"

# --- A fix of the low-risk entries: the high-risk value of the same entry stays.
m=$work/b
cp -a "$demo" "$m"
user='HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\BarB'
set_value_in "$m" "$user" DisplayName REG_SZ 'Bar B'
set_value_in "$m" "$user" UninstallString REG_SZ 'C:\Gone\barb-uninst.exe'
set_value_in "$m" "$user" DisplayIcon REG_SZ 'C:\Gone\barb-icon.exe'
keep_in "$m" paths_risk_high "$user\\\\DisplayIcon\\"
keep_in "$m" uninst_risk_high "$user\\\\DisplayIcon\\"
fix_case low 0
after=$work/low-after.txt
expect "the unchecked high-risk value went" has_value "$after" "$user" DisplayIcon
expect "BarB lost its name" has_value "$after" "$user" DisplayName
has_value "$after" "$user" UninstallString && { echo "BarB kept its checked missing command"; fail=1; }
undo_restores "fix" "$m" "$work/low.reg" "$work/low-before.txt"

# --- A fix of the file paths alone: what only another rule lists stays.
m=$work/c
cp -a "$demo" "$m"
lib2="$classes\\TypeLib\\{8E1C2B3A-4E5F-4071-8A9B-0C1D2E3F4A5B}"
set_value_in "$m" "$ui\\BarD" DisplayName REG_SZ 'Bar D'
set_value_in "$m" "$ui\\BarD" Publisher REG_SZ 'Bar Inc'
set_value_in "$m" "$ui\\BarD" InstallLocation REG_SZ 'C:\windows'
set_value_in "$m" "$ui\\BarD" DisplayIcon REG_SZ 'C:\windows\notepad.exe'
set_value_in "$m" "$ui\\BarD" Readme REG_SZ 'C:\Gone\readme.txt'
set_value_in "$m" "$ui\\BarD\\Sub" UninstallString REG_SZ 'C:\windows\notepad.exe'
set_value_in "$m" "$lib2\\1.0" '' REG_SZ 'Bar Library 2'
set_value_in "$m" "$lib2\\1.0" Odd REG_SZ 'odd'
set_value_in "$m" "$lib2\\1.0\\0\\win32" '' REG_SZ 'C:\Gone\bar2.tlb'
fix_case paths 0 --all --categories paths
after=$work/paths-after.txt
for v in DisplayName Publisher InstallLocation DisplayIcon; do
    expect "BarD lost its value $v" has_value "$after" "$ui\\BarD" "$v"
done
expect "BarD lost its subkey" has_value "$after" "$ui\\BarD\\Sub" UninstallString
has_value "$after" "$ui\\BarD" Readme && { echo "BarD kept its checked missing file"; fail=1; }
expect "the type library's version key lost a value only its rule lists" has_value "$after" "$lib2\\1.0" Odd
undo_restores "fix --categories paths" "$m" "$work/paths.reg" "$work/paths-before.txt"
exit $fail
