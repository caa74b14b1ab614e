#!/bin/bash
# Another user's classes with "Scan the registry of all users" ("LoadScanUserHives" 1), on a copy of
# the demo machine with a second profile (bob) and a third whose hive holds no Software\Classes
# (carol):
# - bob's classes are walked by the file type, COM class and type library rules, as the current
#   user's are, under HKEY_USERS\<sid>_Classes: each finding listed once;
# - the first fix empties the program ids bob's extensions name (bob's own and the machine's) and
#   keeps them while named; the second fix takes each along with the extension, told as "taken
#   along", and a rescan lists none of the shapes;
# - each undo file, restored by a later run with the users' hives loaded, gives the registry back
#   exactly (sorted dumps with bob's keys);
# - bob's hive is written where it was loaded from and nowhere else; carol's is never written.
# - an exclusion of bob's extension, named through his hive or through his classes key, hides it from
#   every rule and keeps it through a fix of everything else.
. "$(dirname "$0")/common.sh"
bob='S-1-5-21-9-9-9-1001'
carol='S-1-5-21-9-9-9-1002'
profiles='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\ProfileList'
lm='HKEY_LOCAL_MACHINE\Software\Classes'
bc="HKEY_USERS\\${bob}_Classes"
class='{0B0B0B0B-0000-4000-8000-0000000000B1}'
lib='{0B0B0B0B-0000-4000-8000-0000000000B2}'

m=$work/m
cp -a "$demo" "$m"
set_value_in "$m" "$profiles\\$bob" ProfileImagePath REG_SZ 'C:\users\bob'
set_value_in "$m" "$profiles\\$carol" ProfileImagePath REG_SZ 'C:\users\carol'
set_value_in "$m" "$lm\\XoMachineProg\\shell\\open\\command" '' REG_SZ '"C:\Gone\xom.exe" "%1"'
mkdir -p "$m/drive_c/users/bob" "$m/drive_c/users/carol"
cat > "$m/drive_c/users/bob/NTUSER.DAT" << EOF
WINE REGISTRY Version 2
;; All keys relative to \\\\User\\\\$bob

#arch=win64

[Software\\\\Classes\\\\.xo1] 1700000000
@="XoMachineProg"

[Software\\\\Classes\\\\.xo2] 1700000000
@="XoBobProg"

[Software\\\\Classes\\\\.xo3] 1700000000
@="NeverRegistered3"

[Software\\\\Classes\\\\.xo3\\\\DefaultIcon] 1700000000
@="C:\\\\Gone\\\\xo3.ico"

[Software\\\\Classes\\\\CLSID\\\\$class] 1700000000
@="Bob's class"

[Software\\\\Classes\\\\CLSID\\\\$class\\\\InprocServer32] 1700000000
@="C:\\\\Gone\\\\xo.dll"

[Software\\\\Classes\\\\TypeLib\\\\$lib\\\\1.0] 1700000000
@="Bob's library"

[Software\\\\Classes\\\\TypeLib\\\\$lib\\\\1.0\\\\0\\\\win32] 1700000000
@="C:\\\\Gone\\\\xo.tlb"

[Software\\\\Classes\\\\XoBobProg\\\\shell\\\\open\\\\command] 1700000000
@="\\"C:\\\\Gone\\\\xob.exe\\" \\"%1\\""
EOF
printf '%s\n' 'WINE REGISTRY Version 2' ";; All keys relative to \\\\User\\\\$carol" '' '#arch=win64' '' \
    '[Software\\Tool] 1700000000' '"Mine"="kept"' > "$m/drive_c/users/carol/NTUSER.DAT"
touch -d '2020-01-01 00:00:00' "$m/drive_c/users/carol/NTUSER.DAT"
"$dev" ini set --machine "$m" 'C:\ProgramData\Corvenna\CVN.ini' RegFix LoadScanUserHives 1 > /dev/null ||
    { echo "cannot scan all users"; exit 1; }
carol_sum=$(stat -c '%Y %s' "$m/drive_c/users/carol/NTUSER.DAT")$(md5sum < "$m/drive_c/users/carol/NTUSER.DAT")
bob_sum=$(md5sum < "$m/drive_c/users/bob/NTUSER.DAT")

# Two copies for the exclusions below, taken before anything is fixed.
cp -a "$m" "$work/by-hive" && cp -a "$m" "$work/by-classes"
"$dev" reg dump --users --machine "$m" | sort > "$work/before.txt" || { echo "cannot dump"; exit 1; }
"$dev" reg dump --users --machine "$m" "$bc\\.xo3" > /dev/null 2>&1 || { echo "bob's classes are not set up"; fail=1; }
grep -qiF "${carol}_Classes" "$work/before.txt" && { echo "carol's hive without classes shows a classes key"; fail=1; }

# The lines of a scan that name bob's classes (under either name) or the machine's program id.
shapes() { grep -iE -e "\\\\($bob(_Classes)?)\\\\" -e 'XoMachineProg' "$1" | grep -iE -e '_Classes' -e 'Software\\Classes' -e 'XoMachineProg'; }
count() { sed -n "s/^$1\t//p" "$2"; } # name, fix output
twice() { cut -f1,3,4 "$1" | tr '[:upper:]' '[:lower:]' | sed "s/\\\\$bob\\\\software\\\\classes\\\\/\\\\${bob}_classes\\\\/" | sort | uniq -d; }
listed() { # label, scan output, category, key below bob's classes
    [ "$(grep -ciE "^$3	[a-z]*	hkey_users\\\\$bob(_classes|\\\\software\\\\classes)\\\\$4	" "$2")" = 1 ] ||
        { echo "$1: bob's $4 is not listed once by $3:"; shapes "$2"; fail=1; }
}

"$dev" scan --machine "$m" > "$work/found.txt"
listed "first scan" "$work/found.txt" ext '\.xo3'
listed "first scan" "$work/found.txt" ext '\.xo3\\DefaultIcon'
listed "first scan" "$work/found.txt" actvxcom "CLSID\\\\\\$class\\\\InprocServer32"
listed "first scan" "$work/found.txt" typelib "TypeLib\\\\\\$lib\\\\1\\.0\\\\0\\\\win32"
listed "first scan" "$work/found.txt" paths 'XoBobProg\\shell\\open\\command'
[ -z "$(twice "$work/found.txt")" ] || { echo "listed twice by one category:"; twice "$work/found.txt"; fail=1; }
[ "$(md5sum < "$m/drive_c/users/bob/NTUSER.DAT")" = "$bob_sum" ] || { echo "a scan wrote bob's hive"; fail=1; }

# --- The first fix, then the second.
"$dev" fix --all --machine "$m" --undo "$work/a.reg" > "$work/a-out.txt" 2> "$work/a-err.txt"
[ "$(count failed "$work/a-out.txt")" = 0 ] || { echo "the first fix fails:"; cat "$work/a-out.txt" "$work/a-err.txt"; fail=1; }
"$dev" reg dump --users --machine "$m" | sort > "$work/after-a.txt"
for k in XoMachineProg XoBobProg; do
    grep -qi "$k" "$work/after-a.txt" || { echo "taken along while named: $k"; fail=1; }
done
"$dev" scan --machine "$m" > "$work/two.txt"
listed "second scan" "$work/two.txt" ext '\.xo1'
listed "second scan" "$work/two.txt" ext '\.xo2'
grep -i 'XoMachineProg\|XoBobProg' "$work/two.txt" && { echo "a rescan lists an emptied named key"; fail=1; }
"$dev" fix --all --machine "$m" --undo "$work/b.reg" > "$work/b-out.txt" 2> "$work/b-err.txt"
[ "$(count failed "$work/b-out.txt")" = 0 ] || { echo "the second fix fails:"; cat "$work/b-out.txt" "$work/b-err.txt"; fail=1; }
for k in "$lm\\XoMachineProg" "$bc\\XoBobProg"; do
    [ "$(grep -cixF "cvn-dev: taken along: $k" "$work/b-err.txt")" = 1 ] ||
        { echo "not told taken along once: $k"; cat "$work/b-err.txt"; fail=1; }
done
"$dev" reg dump --users --machine "$m" | grep -i 'XoMachineProg\|XoBobProg' && { echo "left after the second fix"; fail=1; }
"$dev" scan --machine "$m" > "$work/three.txt"
shapes "$work/three.txt" && { echo "a rescan after two fixes lists bob's classes"; fail=1; }
[ "$(cd "$m/drive_c/users" && find ./bob ./carol -type f | sort | tr '\n' ' ')" = './bob/NTUSER.DAT ./carol/NTUSER.DAT ' ] ||
    { echo "files made beside the profiles' hives:"; find "$m/drive_c/users/bob" "$m/drive_c/users/carol"; fail=1; }
[ "$(stat -c '%Y %s' "$m/drive_c/users/carol/NTUSER.DAT")$(md5sum < "$m/drive_c/users/carol/NTUSER.DAT")" = "$carol_sum" ] ||
    { echo "carol's hive was written"; fail=1; }

# --- Each undo file, in a later run with the users' hives loaded, last first.
restored() { # label, undo file, sorted dump before
    "$dev" restore --machine "$m" "$2" > "$work/restore.txt" 2>&1 || { echo "$1: the undo file does not restore:"; cat "$work/restore.txt"; fail=1; }
    "$dev" reg dump --users --machine "$m" | sort > "$work/restored.txt"
    cmp -s "$3" "$work/restored.txt" || { echo "$1: the registry is not given back"; diff "$3" "$work/restored.txt" | head -20; fail=1; }
}
restored "second fix" "$work/b.reg" "$work/after-a.txt"
restored "first fix" "$work/a.reg" "$work/before.txt"

# --- An exclusion of bob's extension, by the hive's name or by its classes key's name, hides its
# findings from every rule, and a fix of everything else leaves the key as it is.
for name in by-hive by-classes; do
    x=$work/$name
    key="HKEY_USERS\\$bob\\Software\\Classes\\.xo3\\"
    [ "$name" = by-classes ] && key="$bc\\.xo3\\"
    "$dev" ini set --machine "$x" 'C:\ProgramData\Corvenna\CVN_exclusions.ini' excl_ext "$key" '' > /dev/null ||
        { echo "$name: cannot exclude $key"; exit 1; }
    "$dev" scan --machine "$x" > "$work/$name.txt"
    grep -iE "	hkey_users\\\\$bob(_classes|\\\\software\\\\classes)\\\\\.xo3(\\\\[^	]*)?	" "$work/$name.txt" &&
        { echo "$name: the excluded extension is listed"; fail=1; }
    "$dev" fix --all --machine "$x" --undo "$work/$name.reg" > "$work/$name-out.txt" 2> "$work/$name-err.txt"
    [ "$(count failed "$work/$name-out.txt")" = 0 ] ||
        { echo "$name: the fix fails:"; cat "$work/$name-out.txt" "$work/$name-err.txt"; fail=1; }
    "$dev" reg dump --users --machine "$x" | sort | grep -iF '\.xo3' > "$work/$name-xo3.txt"
    grep -iF '\.xo3' "$work/before.txt" | cmp -s - "$work/$name-xo3.txt" ||
        { echo "$name: the excluded extension changed:"; cat "$work/$name-xo3.txt"; fail=1; }
done
exit $fail
