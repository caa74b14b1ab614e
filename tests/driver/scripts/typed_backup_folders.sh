#!/bin/bash
# Backup folders typed with names Windows cannot hold: `hive backup` refuses each with its reason
# before anything is made, in the machine or in the current folder; `hive backups` refuses the same
# folders with the same reason unless they are there, and lists a folder that is there whatever its
# name. A typed control character is shown escaped.
. "$(dirname "$0")/common.sh"
cp -a "$demo" "$work/m"
mkdir "$work/cwd"
cd "$work/cwd" || exit 1

# The names and kinds of everything in the machine and in the current folder.
listing() {
    find "$work/m" "$work/cwd" -printf '%y %p\n' | LC_ALL=C sort
}

# The first opening of the machine settles what it writes once; the listing is taken after it.
"$dev" hive list --machine "$work/m" > /dev/null || { echo "the machine does not open"; fail=1; }

long_name=$(printf 'a%.0s' {1..256})
long_bytes=$(printf '\xc3\xa9%.0s' {1..128}) # 128 characters, 256 bytes
deep='C:'
for _ in {1..20}; do deep+='\'$(printf 'b%.0s' {1..200}); done

# FOLDER => what the reason says
cases=(
    'C:\a:b => the name "a:b" holds ":", which Windows takes in no name'
    'C:\keep\q* => the name "q*" holds "*"'
    'C:\q?x => the name "q?x" holds "?"'
    'C:\a"b => the name "a"b" holds """'
    'C:\a<b => holds "<"'
    'C:\a>b => holds ">"'
    'C:\a|b\c => holds "|"'
    $'C:\\ctl\x01x => the name "ctl\\x01x" holds the control character \\x01'
    $'C:\\tab\tx => the control character \\x09'
    'C:\CON => the name "CON" is that of the device CON, which Windows keeps for itself'
    'C:\con.txt => the device CON'
    'C:\Backups\nul => the device NUL'
    'C:\Aux .log => the device AUX'
    'C:\prn => the device PRN'
    'C:\com1 => the device COM1'
    'C:\COM9.x.y => the device COM9'
    'C:\lpt1 => the device LPT1'
    'C:\LpT9 => the device LPT9'
    'C:\com0 => the device COM0'
    'C:\LPT0.bak => the device LPT0'
    'C:\COM¹ => the device COM¹'
    'C:\x\com².txt => the device COM²'
    'C:\COM³ => the device COM³'
    'C:\lpt¹ => the device LPT¹'
    'C:\LPT² => the device LPT²'
    'C:\Lpt³.x => the device LPT³'
    'C:\CONIN$ => the device CONIN$'
    'C:\conout$.log => the device CONOUT$'
    "C:\\$long_name => is longer than 255 characters"
    "C:\\x\\$long_bytes => takes more than 255 bytes on disk"
    "$deep => is too long to hold backups"
)

before=$(listing)
for case in "${cases[@]}"; do
    folder=${case%% => *}
    reason=${case#* => }
    shown=${folder//$'\x01'/\\x01}
    shown=${shown//$'\t'/\\x09}
    label=${shown:0:40}
    "$dev" hive backup --machine "$work/m" --folder "$folder" > "$work/out.txt" 2> "$work/err.txt"
    rc=$?
    [ "$rc" = 1 ] || { echo "hive backup $label: exit $rc, 1 expected"; fail=1; }
    grep -qF -- "The backup is not made: " "$work/err.txt" && grep -qF -- "$reason" "$work/err.txt" ||
        { echo "hive backup $label: the reason is not told"; cat "$work/err.txt"; fail=1; }
    [ -s "$work/out.txt" ] && { echo "hive backup $label: prints a result"; cat "$work/out.txt"; fail=1; }

    "$dev" hive backups --machine "$work/m" --folder "$folder" > "$work/out.txt" 2> "$work/err.txt"
    rc=$?
    [ "$rc" = 1 ] || { echo "hive backups $label: exit $rc, 1 expected"; fail=1; }
    # The folder as typed is echoed with its control characters escaped, as the reason shows them.
    grep -qF -- "the backups under $shown are not listed: " "$work/err.txt" && grep -qF -- "$reason" "$work/err.txt" ||
        { echo "hive backups $label: the folder or the reason is not told"; cat "$work/err.txt"; fail=1; }
    LC_ALL=C grep -q $'[\x01\t]' "$work/err.txt" && { echo "hive backups $label: a control character is printed"; fail=1; }

    after=$(listing)
    [ "$before" = "$after" ] || {
        echo "$label: the commands made or changed something"
        diff <(echo "$before") <(echo "$after") | head -10
        fail=1
    }
done

# Folders Windows holds are taken: a name that only begins like a device's, dots and spaces inside a name.
for folder in 'C:\CONSOLE' 'C:\com10\lpt' 'C:\x.con\a b.c'; do
    if ! "$dev" hive backup --machine "$work/m" --folder "$folder" > "$work/out.txt" 2> "$work/err.txt"; then
        echo "hive backup $folder: refused"; cat "$work/err.txt"; fail=1
    fi
    "$dev" hive backups --machine "$work/m" --folder "$folder" > "$work/out.txt" 2> "$work/err.txt" &&
        [ "$(wc -l < "$work/out.txt")" = 1 ] || { echo "hive backups $folder: not the one backup"; cat "$work/out.txt" "$work/err.txt"; fail=1; }
done

# A folder made by an older build under a name Windows cannot hold keeps its backups: it is listed,
# and a backup under CON restores; no new backup is written into it.
for name in CON 'a:b'; do
    rm -rf "$work/m/drive_c/Keep"
    "$dev" hive backup --machine "$work/m" --folder 'C:\Keep' > /dev/null 2>&1 || { echo "no backup to keep"; fail=1; }
    dated=$(ls "$work/m/drive_c/Keep")
    rm -rf "$work/m/drive_c/$name"
    mv "$work/m/drive_c/Keep" "$work/m/drive_c/$name"
    if "$dev" hive backups --machine "$work/m" --folder "C:\\$name" > "$work/out.txt" 2> "$work/err.txt"; then
        [ "$(cut -f1 "$work/out.txt")" = "$dated" ] || { echo "C:\\$name: not listed with its backup"; cat "$work/out.txt"; fail=1; }
        # Windows reads "a:b" as the stream b of the file a: its backup is listed, and cannot be read
        # through it; one under CON is read as the backup it is.
        [ "$name" = CON ] && [ "$(cut -f2 "$work/out.txt")" = unknown ] &&
            { echo "C:\\$name: its backup is not read"; cat "$work/out.txt"; fail=1; }
    else
        echo "C:\\$name: its backups are not listed"; cat "$work/err.txt"; fail=1
    fi
    "$dev" hive backup --machine "$work/m" --folder "C:\\$name" > /dev/null 2> "$work/err.txt" &&
        { echo "C:\\$name: a new backup is written into it"; fail=1; }
    [ "$(ls "$work/m/drive_c/$name")" = "$dated" ] || { echo "C:\\$name: changed by the refused backup"; fail=1; }
    [ "$name" = CON ] && { "$dev" hive restore --machine "$work/m" "C:\\$name\\$dated" > "$work/out.txt" 2> "$work/err.txt" ||
        { echo "C:\\$name\\$dated does not restore"; cat "$work/err.txt"; fail=1; }; }
done

[ -z "$(ls -A "$work/cwd")" ] || { echo "files were made in the current folder"; ls -A "$work/cwd"; fail=1; }
exit $fail
