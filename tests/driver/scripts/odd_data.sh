#!/bin/bash
# Odd string data on a copy of the demo machine, as installers and damage leave it.
# - A multi-string whose last item has no final NUL keeps that item: `fix --all` deletes only the
#   item naming a missing file (notepad.exe stays), a missing file in the last item is found, and a
#   search cut keeps the items it does not touch. Each undo file gives the bytes back exactly.
# - String data that is no clean text (NULs inside, no terminator, no bytes, an odd size) comes back
#   byte for byte through `reg export` and `reg import` in version 5.00 text; REGEDIT4 text holds it
#   when its bytes give it back and is refused (exit 1, the value named) otherwise, as is text with a
#   character outside Windows-1252: never changed.
# - Values whose text holds a NUL are listed with corrections that can be made: one `fix --all`
#   fails none of them and a rescan lists none.
. "$(dirname "$0")/common.sh"
key='HKLM\Software\OddData'

gone1=$(utf16hex 'C:\windows\gone_r1.exe')
gone2=$(utf16hex 'C:\windows\gone_r2.exe')
notepad=$(utf16hex 'C:\windows\notepad.exe')

prepare() {
    rm -rf "$work/m"
    cp -a "$demo" "$work/m"
    "$dev" reg set --machine "$work/m" "$key" list REG_MULTI_SZ "${gone1}0000${notepad}" &&
        "$dev" reg set --machine "$work/m" "$key" tail REG_MULTI_SZ "${notepad}0000${gone2}"
}
value() { "$dev" reg get --machine "$work/m" "$key" "$1"; }

# fix --all
prepare || { echo "cannot prepare the machine"; exit 1; }
"$dev" reg dump --machine "$work/m" | sort > "$work/before.txt"
"$dev" scan --machine "$work/m" --categories paths > "$work/found.txt"
for name in list tail; do
    grep -q "OddData	$name	" "$work/found.txt" || { echo "scan: $name is not found"; fail=1; }
done
"$dev" fix --all --machine "$work/m" --categories paths --undo "$work/fix.reg" > "$work/out.txt" ||
    { echo "fix --all failed"; cat "$work/out.txt"; fail=1; }
want="7	${notepad}00000000"
for name in list tail; do
    got=$(value "$name")
    [ "$got" = "$want" ] || { echo "fix --all: $name is '$got', '$want' expected"; fail=1; }
done
undo_restores "fix --all" "$work/m" "$work/fix.reg" "$work/before.txt"

# search cut of the first item's missing file name
prepare || { echo "cannot prepare the machine"; exit 1; }
"$dev" reg dump --machine "$work/m" | sort > "$work/before.txt"
"$dev" search --machine "$work/m" --in data gone_r1 --fix cut --undo "$work/cut.reg" > "$work/out.txt" ||
    { echo "search cut failed"; cat "$work/out.txt"; fail=1; }
got=$(value list)
case "$got" in
    *"0000${notepad}00000000") ;;
    *) echo "search cut: list is '$got', notepad.exe is not its last item"; fail=1 ;;
esac
case "$got" in
    *"$gone1"*) echo "search cut: list still names gone_r1.exe"; fail=1 ;;
esac
undo_restores "search cut" "$work/m" "$work/cut.reg" "$work/before.txt"

# Values whose text holds a NUL, each listed with a correction that can be made: a COM server and an
# uninstall command with junk after a NUL and no terminator (the size repair), a multi-string of an
# uninstall key naming a missing file, application paths naming missing files before a NUL. One
# `fix --all` corrects every entry (nothing failed), a rescan lists none of them, the undo file gives
# the registry back.
hexcsv() { utf16hex "$1" | sed 's/../&,/g; s/,$//'; }
z2='00,00'
cv='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion'
rm -rf "$work/m"
cp -a "$demo" "$work/m"
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{5A1D2C3E-4F50-4617-8293-A4B5C6D7E8F9}]' '@="NulCom"' '' \
    '[HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{5A1D2C3E-4F50-4617-8293-A4B5C6D7E8F9}\InprocServer32]' \
    "@=hex(2):$(hexcsv 'C:\windows\system32\shell32.dll'),$z2,$(hexcsv garbage)" '' \
    "[$cv\Uninstall\NulUn]" '"DisplayName"="Nul Un"' \
    "\"UninstallString\"=hex(1):$(hexcsv 'C:\windows\notepad.exe'),$z2,$(hexcsv junk)" '' \
    "[$cv\Uninstall\NulMulti]" '"DisplayName"="Nul Multi"' '"UninstallString"="C:\\windows\\notepad.exe"' \
    "\"InstallLocation\"=hex(7):$(hexcsv 'C:\Gone\gone.exe'),$z2,$(hexcsv 'C:\windows\notepad.exe'),$z2,$z2" '' \
    "[$cv\App Paths\nulgone.exe]" "@=hex(1):$(hexcsv 'C:\nowhere\nulgone.exe'),$z2,$z2" '' \
    "[$cv\App Paths\nuldir.exe]" '@="C:\\windows\\notepad.exe"' "\"Path\"=hex(1):$(hexcsv 'C:\nowhere\dir'),$z2,$z2" '' \
    "[$cv\App Paths\nulmix.exe]" "@=hex(1):$(hexcsv 'C:\nowhere\mix.exe'),$z2,$(hexcsv 'C:\windows\notepad.exe'),$z2" \
    > "$work/nul.reg"
if "$dev" reg import --machine "$work/m" "$work/nul.reg" > /dev/null; then
    "$dev" reg dump --machine "$work/m" | sort > "$work/before.txt"
    planted='5A1D2C3E|NulUn|NulMulti|nulgone|nuldir|nulmix'
    "$dev" scan --machine "$work/m" > "$work/found.txt"
    [ "$(grep -ciE "$planted" "$work/found.txt")" -ge 6 ] ||
        { echo "nul fix: the planted values are not all found"; cat "$work/found.txt"; fail=1; }
    "$dev" fix --all --machine "$work/m" --undo "$work/nul-fix.reg" > "$work/out.txt" ||
        { echo "nul fix: fix --all failed"; grep -v '^corrected' "$work/out.txt"; fail=1; }
    grep -q '^failed	0$' "$work/out.txt" || { echo "nul fix: $(grep '^failed' "$work/out.txt")"; fail=1; }
    "$dev" scan --machine "$work/m" > "$work/found.txt"
    grep -iE "$planted" "$work/found.txt" && { echo "nul fix: a rescan lists the entries above"; fail=1; }
    undo_restores "nul fix" "$work/m" "$work/nul-fix.reg" "$work/before.txt"
else
    echo "cannot plant the NUL values"
    fail=1
fi

# export and import of odd string data, each value in a key of its own
rm -rf "$work/m"
cp -a "$demo" "$work/m"
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_CURRENT_USER\Software\OddExport\clean]' '"s"=hex(1):76,00,00,00' '' \
    '[HKEY_CURRENT_USER\Software\OddExport\hidden]' '"s"=hex(1):76,00,69,00,73,00,00,00,68,00,69,00,64,00,00,00' '' \
    '[HKEY_CURRENT_USER\Software\OddExport\doublenul]' '"s"=hex(1):61,00,62,00,00,00,00,00' '' \
    '[HKEY_CURRENT_USER\Software\OddExport\noterminator]' '"s"=hex(1):61,00,62,00,63,00' '' \
    '[HKEY_CURRENT_USER\Software\OddExport\nobytes]' '"s"=hex(1):' '' \
    '[HKEY_CURRENT_USER\Software\OddExport\oddsize]' '"s"=hex(1):61,00,62,00,00,00,7a' '' \
    '[HKEY_CURRENT_USER\Software\OddExport\expandhidden]' '"s"=hex(2):25,00,41,00,25,00,00,00,6a,00,00,00' '' \
    '[HKEY_CURRENT_USER\Software\OddExport\multinofinal]' '"s"=hex(7):61,00,00,00,62,00' '' \
    '[HKEY_CURRENT_USER\Software\OddExport\multioddsize]' '"s"=hex(7):61,00,00,00,00,00,62' '' \
    '[HKEY_CURRENT_USER\Software\OddExport\notansi]' '"s"=hex(1):01,01,00,00' > "$work/plant.reg"
"$dev" reg import --machine "$work/m" "$work/plant.reg" > /dev/null || { echo "cannot plant the odd data"; exit 1; }
odd='HKEY_CURRENT_USER\Software\OddExport'
oddvalues() { "$dev" reg dump --machine "$work/m" | grep -F "V	$odd\\"; } # the values below the key, as dumped
oddvalues > "$work/odd-before.txt"
# Each value as it came back, against what it was: names, the format, then the values as dumped now.
came_back() {
    local format=$1 name line
    shift
    for name in "$@"; do
        line=$(grep -F "V	$odd\\$name	s	" "$work/odd-before.txt")
        grep -qxF "$line" "$work/odd-now.txt" ||
            { echo "$name, format $format: '$line' came back as '$(grep -F "V	$odd\\$name	" "$work/odd-now.txt")'"; fail=1; }
    done
}
names=()
refused=()
while IFS='|' read -r name regedit4; do
    names+=("$name")
    [ "$regedit4" = no ] && refused+=("$name")
done <<'CASES'
clean|yes
hidden|yes
doublenul|yes
noterminator|no
nobytes|no
oddsize|no
expandhidden|yes
multinofinal|yes
multioddsize|no
notansi|no
CASES
# Version 5.00 text holds every value: the whole key is exported, deleted and imported again.
"$dev" reg export --machine "$work/m" --format 5 "$odd" "$work/e5.reg" 2> "$work/err.txt" ||
    { echo "format 5: exit $?: $(cat "$work/err.txt")"; fail=1; }
"$dev" reg delete --machine "$work/m" "$odd" > /dev/null
"$dev" reg import --machine "$work/m" "$work/e5.reg" > /dev/null 2>&1 || { echo "format 5: does not import"; fail=1; }
oddvalues > "$work/odd-now.txt"
came_back 5 "${names[@]}"
# REGEDIT4 text: each key on its own, a value it cannot hold refused with the value named.
kept=()
for name in "${names[@]}"; do
    rm -f "$work/e4-$name.reg"
    "$dev" reg export --machine "$work/m" --format 4 "$odd\\$name" "$work/e4-$name.reg" 2> "$work/err.txt"
    rc=$?
    if [[ " ${refused[*]} " == *" $name "* ]]; then
        [ $rc -eq 1 ] || { echo "$name, format 4: exit $rc, 1 expected (refused)"; fail=1; }
        grep -q '"s"' "$work/err.txt" || { echo "$name, format 4: the refusal names no value: $(cat "$work/err.txt")"; fail=1; }
        [ -e "$work/e4-$name.reg" ] && { echo "$name, format 4: a refused export left a file"; fail=1; }
        continue
    fi
    [ $rc -eq 0 ] || { echo "$name, format 4: exit $rc: $(cat "$work/err.txt")"; fail=1; continue; }
    kept+=("$name")
done
"$dev" reg delete --machine "$work/m" "$odd" > /dev/null
for name in "${kept[@]}"; do
    "$dev" reg import --machine "$work/m" "$work/e4-$name.reg" > /dev/null 2>&1 || { echo "$name, format 4: does not import"; fail=1; }
done
oddvalues > "$work/odd-now.txt"
came_back 4 "${kept[@]}"
[ "${#kept[@]}" -eq 5 ] || { echo "format 4: ${#kept[@]} keys exported, 5 expected"; fail=1; }
exit $fail
