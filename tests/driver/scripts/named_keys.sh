#!/bin/bash
# Keys that something names, verbs of the system's own classes and a type library whose version key
# holds a value no undo line can name, planted on a copy of the demo machine; two `cvn-dev fix --all`:
# - a program id an extension names (.gonex -> GoneFile, whose only command names a missing file),
#   a COM class another class treats as itself (TreatAs) and an application an extension's "Open
#   with" list names stay while they are named: the first fix empties them and keeps them, and a
#   rescan lists none of them as an empty key but the reference that names an emptied one, once; a
#   COM class an extension's persistent handler names loses its missing server and keeps its name,
#   and a rescan lists nothing of it; the second fix takes the reference and
#   the emptied key along, and a rescan lists nothing of the shapes;
# - the verbs of "Folder", "*" and "Directory" whose command names a missing file go in the first
#   fix up to "shell" when nothing else is left there; a verb with another value keeps its key (a
#   rescan lists it once, as a verb without a command, and the second fix takes it), and the class
#   keys stay;
# - the library file of a type library whose version key holds a value named with a line break is
#   deleted in the first fix, and only that value's own entry fails;
# - a valid extension and program id beside them are never listed;
# - the count of entries handled together is told as "another entry" (message 164).
# Each undo file gives the registry back exactly (sorted dumps, keys included).
. "$(dirname "$0")/common.sh"
classes='HKEY_LOCAL_MACHINE\Software\Classes'
treated='{5A1E0C1D-0000-4000-8000-0000000000B1}'
treating='{5A1E0C1D-0000-4000-8000-0000000000B2}'
handler='{5A1E0C1D-0000-4000-8000-0000000000B3}'
lib="$classes\\TypeLib\\{5A1E0C1D-0000-4000-8000-0000000000B4}\\1.0"
good='C:\windows\system32\kernel32.dll'

m=$work/m
cp -a "$demo" "$m"
"$dev" scan --machine "$m" > "$work/demo.txt"
set_value_in "$m" "$classes\\.gonex" '' REG_SZ 'GoneFile'
set_value_in "$m" "$classes\\GoneFile\\shell\\open\\command" '' REG_SZ '"C:\Gone\gone.exe" "%1"'
set_value_in "$m" "$classes\\CLSID\\$treated\\InprocServer32" '' REG_SZ 'C:\Gone\treated.dll'
set_value_in "$m" "$classes\\CLSID\\$treating" '' REG_SZ 'Treating'
set_value_in "$m" "$classes\\CLSID\\$treating\\InprocServer32" '' REG_SZ "$good"
set_value_in "$m" "$classes\\CLSID\\$treating\\TreatAs" '' REG_SZ "$treated"
set_value_in "$m" "$classes\\.ghh" 'Content Type' REG_SZ 'text/x-ghh'
set_value_in "$m" "$classes\\.ghh\\PersistentHandler" '' REG_SZ "$handler"
set_value_in "$m" "$classes\\CLSID\\$handler" '' REG_SZ 'Handler'
set_value_in "$m" "$classes\\CLSID\\$handler\\InprocServer32" '' REG_SZ 'C:\Gone\handler.dll'
set_value_in "$m" "$classes\\.ghl" 'Content Type' REG_SZ 'text/x-ghl'
set_value_in "$m" "$classes\\.ghl\\OpenWithList\\ghostlist.exe" 'x' REG_SZ 'x'
"$dev" reg delete --machine "$m" "$classes\\.ghl\\OpenWithList\\ghostlist.exe" x > /dev/null ||
    { echo "cannot empty the Open with list's key"; exit 1; }
set_value_in "$m" "$classes\\Applications\\ghostlist.exe\\shell\\open\\command" '' REG_SZ '"C:\Gone\ghostlist.exe" "%1"'
set_value_in "$m" "$classes\\Folder\\shell\\ghostverb\\command" '' REG_SZ '"C:\Gone\verb.exe" "%1"'
set_value_in "$m" "$classes\\*\\shell\\ghoststar\\command" '' REG_SZ '"C:\Gone\star.exe" "%1"'
set_value_in "$m" "$classes\\*" '' REG_SZ 'All files'
set_value_in "$m" "$classes\\Folder\\shell\\keepverb\\command" '' REG_SZ "\"$good\" \"%1\""
set_value_in "$m" "$classes\\Directory" '' REG_SZ 'File Folder'
set_value_in "$m" "$classes\\Directory\\shell\\ghostdir" 'MUIVerb' REG_SZ 'Ghost directory'
set_value_in "$m" "$classes\\Directory\\shell\\ghostdir\\command" '' REG_SZ '"C:\Gone\dir.exe" "%1"'
set_value_in "$m" "$lib" '' REG_SZ 'Break Library'
set_value_in "$m" "$lib" $'line\r\nbreak' REG_SZ 'x'
set_value_in "$m" "$lib\\FLAGS" '' REG_SZ '0'
set_value_in "$m" "$lib\\0\\win32" '' REG_SZ 'C:\Gone\break.tlb'
set_value_in "$m" "$classes\\.goodx" '' REG_SZ 'GoodFile'
set_value_in "$m" "$classes\\GoodFile\\shell\\open\\command" '' REG_SZ "\"$good\" \"%1\""

# The lines of a scan that name a key of the shapes.
shapes() { # scan output
    grep -iE -e '\\(\.gonex|GoneFile|\.ghh|\.ghl|\.goodx|GoodFile)(\\|	)' \
        -e '(0000000000B[1-4]\}|ghostlist\.exe|ghostverb|ghoststar|ghostdir)' \
        -e '\\(Folder|\*|Directory)\\shell(	|\\)' "$1"
}
has_key() { "$dev" reg dump --machine "$m" "$1" > /dev/null 2>&1; } # key path
count() { sed -n "s/^$1\t//p" "$2"; }                                # name, fix output

"$dev" reg dump --machine "$m" | sort > "$work/before.txt" || { echo "cannot dump"; exit 1; }
"$dev" scan --machine "$m" > "$work/found.txt"
shapes "$work/found.txt" | grep -iE 'goodx|GoodFile' && { echo "the valid file type is listed"; fail=1; }

# --- The first fix.
"$dev" fix --all --machine "$m" --undo "$work/one.reg" > "$work/one-out.txt" 2> "$work/one-err.txt"
[ "$(count failed "$work/one-out.txt")" = 1 ] && grep -q '^cvn-dev: failed: .*line' "$work/one-err.txt" ||
    { echo "the first fix fails more than the value with a line break:"; cat "$work/one-out.txt" "$work/one-err.txt"; fail=1; }
"$dev" reg dump --machine "$m" | sort > "$work/one-after.txt"
has_key "$lib\\0" && { echo "the type library's language key stays"; fail=1; }
has_key "$lib\\FLAGS" || { echo "the type library's flags went"; fail=1; }
for k in "$classes\\GoneFile" "$classes\\CLSID\\$treated" "$classes\\CLSID\\$handler" \
    "$classes\\Applications\\ghostlist.exe" "$classes\\Folder\\shell\\keepverb\\command" "$classes\\*" \
    "$classes\\Directory\\shell\\ghostdir"; do
    has_key "$k" || { echo "taken along while named or a class key: $k"; fail=1; }
done
for k in "$classes\\GoneFile\\shell" "$classes\\Folder\\shell\\ghostverb" "$classes\\*\\shell" \
    "$classes\\Directory\\shell\\ghostdir\\command" "$classes\\Applications\\ghostlist.exe\\shell"; do
    has_key "$k" && { echo "still there after the first fix: $k"; fail=1; }
done
grep -qxF "cvn-dev: taken along: $classes\\Folder\\shell\\ghostverb" "$work/one-err.txt" ||
    { echo "the system class's verb is not told taken along:"; cat "$work/one-err.txt"; fail=1; }

"$dev" scan --machine "$m" > "$work/two.txt"
shapes "$work/two.txt" > "$work/two-shapes.txt"
grep -E 'itEmptyKey' "$work/two-shapes.txt" | grep -v ghostdir && { echo "a rescan offers a named or system class key as empty"; fail=1; }
grep -iE 'shell(	|\\)' "$work/two-shapes.txt" | grep -v ghostdir && { echo "a rescan lists an emptied verb's key"; fail=1; }
[ "$(grep -ciE 'ghostdir' "$work/two-shapes.txt")" = 1 ] ||
    { echo "the verb that kept its name is not listed once as lacking its command:"; cat "$work/two-shapes.txt"; fail=1; }
grep -iE '\.ghh' "$work/two-shapes.txt" && { echo "a rescan lists the persistent handler"; fail=1; }
for ref in '\.gonex	' "$treating\\\\TreatAs	" '\.ghl\\OpenWithList'; do
    [ "$(grep -ciE "$ref" "$work/two-shapes.txt")" = 1 ] ||
        { echo "the reference $ref to an emptied key is not listed once:"; cat "$work/two-shapes.txt"; fail=1; }
done
undo_restores "first fix" "$m" "$work/one.reg" "$work/before.txt"

# --- Both fixes in turn, then both undo files, last first.
"$dev" fix --all --machine "$m" --undo "$work/a.reg" > "$work/a-out.txt" 2> "$work/a-err.txt"
"$dev" fix --all --machine "$m" --undo "$work/b.reg" > "$work/b-out.txt" 2> "$work/b-err.txt"
[ "$(count failed "$work/b-out.txt")" = 1 ] ||
    { echo "the second fix fails more than the value with a line break:"; cat "$work/b-out.txt" "$work/b-err.txt"; fail=1; }
for k in "$classes\\.gonex" "$classes\\GoneFile" "$classes\\CLSID\\$treated" "$classes\\CLSID\\$treating\\TreatAs" \
    "$classes\\.ghl\\OpenWithList" "$classes\\Applications\\ghostlist.exe" "$classes\\Directory\\shell\\ghostdir"; do
    has_key "$k" && { echo "still there after the second fix: $k"; fail=1; }
done
has_key "$classes\\CLSID\\$treating\\InprocServer32" || { echo "the treating class lost its server"; fail=1; }
"$dev" scan --machine "$m" > "$work/three.txt"
shapes "$work/three.txt" | grep -v 'line' && { echo "a rescan after two fixes lists the shapes' keys"; fail=1; }
undo_all_restore "$m" a b

# --- Entries handled together are told as handled with another entry, whatever its category.
m164=$(sed -n 's/^M164=//p' "$(dirname "$0")/../../../data/english.lan" | tr -d '\r')
[[ $m164 == *'another entry'* && $m164 != *category* ]] ||
    { echo "message 164 does not say another entry: $m164"; fail=1; }
exit $fail
