#!/bin/bash
# The classes views of a Wine prefix, on a copy of the demo machine, whose 32-bit classes key
# (HKLM\Software\Wow6432Node\Classes) is a link to HKLM\Software\Classes\Wow6432Node as Wine makes it:
# - an extension naming no program id, with an icon naming a missing file, and an application with
#   such an icon, in the 32-bit view: the file-extension category lists them as it lists the same
#   shapes of the 64-bit view, and no category lists a key or value twice;
# - references in another classes key than the key they name: the user's .xa1 naming the machine's
#   XaFile, a program id's CLSID naming a class registered in the 32-bit view only, the user's TreatAs
#   and OpenWithList naming the machine's class and application, and the current and the default
#   user's .xe1 both naming the machine's XeFile. The first fix empties each named key and keeps it
#   while it is named; the second takes each along with the last reference; a rescan after two fixes
#   lists none of the shapes.
# Each undo file gives the registry back exactly (sorted dumps, keys included).
. "$(dirname "$0")/common.sh"
lm='HKEY_LOCAL_MACHINE\Software\Classes'
lm32="$lm\\Wow6432Node"
cu='HKEY_CURRENT_USER\Software\Classes'
du='HKEY_USERS\.DEFAULT\Software\Classes'
guid='{5A1E0C1D-0000-4000-8000-0000000000C1}'
treating='{5A1E0C1D-0000-4000-8000-0000000000C2}'
treated='{5A1E0C1D-0000-4000-8000-0000000000C3}'
good='C:\windows\system32\kernel32.dll'

m=$work/m
cp -a "$demo" "$m"
grep -q '^\[Software\\\\Wow6432Node\\\\Classes\]' "$m/system.reg" && grep -A2 '^\[Software\\\\Wow6432Node\\\\Classes\]' "$m/system.reg" | grep -q '^#link' ||
    { echo "the demo machine's 32-bit classes key is no link"; exit 1; }
# The 32-bit view, through the link's own target.
set_value_in "$m" "$lm\\.xz6" '' REG_SZ 'NoSuchProgId6'
set_value_in "$m" "$lm\\.xz6\\DefaultIcon" '' REG_SZ 'C:\Gone\xz6.ico'
set_value_in "$m" "$lm32\\.xz7" '' REG_SZ 'NoSuchProgId7'
set_value_in "$m" "$lm32\\.xz7\\DefaultIcon" '' REG_SZ 'C:\Gone\xz7.ico'
set_value_in "$m" "$lm\\Applications\\xzapp6.exe\\DefaultIcon" '' REG_SZ 'C:\Gone\xzapp6.ico'
set_value_in "$m" "$lm32\\Applications\\xzapp7.exe\\DefaultIcon" '' REG_SZ 'C:\Gone\xzapp7.ico'
# References in another classes key than the key they name.
set_value_in "$m" "$cu\\.xa1" '' REG_SZ 'XaFile'
set_value_in "$m" "$lm\\XaFile\\shell\\open\\command" '' REG_SZ '"C:\Gone\xa.exe" "%1"'
set_value_in "$m" "$lm\\XbProg" '' REG_SZ 'Xb document'
set_value_in "$m" "$lm\\XbProg\\CLSID" '' REG_SZ "$guid"
set_value_in "$m" "$lm32\\CLSID\\$guid\\InprocServer32" '' REG_SZ 'C:\Gone\xb.dll'
set_value_in "$m" "$cu\\CLSID\\$treating" '' REG_SZ 'Treating'
set_value_in "$m" "$cu\\CLSID\\$treating\\InprocServer32" '' REG_SZ "$good"
set_value_in "$m" "$cu\\CLSID\\$treating\\TreatAs" '' REG_SZ "$treated"
set_value_in "$m" "$lm\\CLSID\\$treated\\InprocServer32" '' REG_SZ 'C:\Gone\xc.dll'
set_value_in "$m" "$cu\\.xd1" 'Content Type' REG_SZ 'text/x-xd1'
set_value_in "$m" "$cu\\.xd1\\OpenWithList\\xdapp.exe" 'x' REG_SZ 'x'
"$dev" reg delete --machine "$m" "$cu\\.xd1\\OpenWithList\\xdapp.exe" x > /dev/null ||
    { echo "cannot empty the Open with list's key"; exit 1; }
set_value_in "$m" "$lm\\Applications\\xdapp.exe\\shell\\open\\command" '' REG_SZ '"C:\Gone\xdapp.exe" "%1"'
set_value_in "$m" "$cu\\.xe1" '' REG_SZ 'XeFile'
set_value_in "$m" "$du\\.xe1" '' REG_SZ 'XeFile'
set_value_in "$m" "$lm\\XeFile\\shell\\open\\command" '' REG_SZ '"C:\Gone\xe.exe" "%1"'

# The lines of a scan that name a key of the reference shapes.
shapes() { # scan output
    grep -iE -e '\\(\.xa1|XaFile|XbProg|\.xd1|\.xe1|XeFile)(\\|	)' \
        -e '(0000000000C[1-3]\}|Applications\\xdapp\.exe)' "$1"
}
has_key() { "$dev" reg dump --machine "$m" "$1" > /dev/null 2>&1; } # key path
count() { sed -n "s/^$1\t//p" "$2"; }                                # name, fix output
# The places a scan lists more than once in one category (paths without case, the 32-bit classes key
# under either name).
twice() { # scan output
    cut -f1,3,4 "$1" | tr '[:upper:]' '[:lower:]' |
        sed 's/\\software\\wow6432node\\classes\\/\\software\\classes\\wow6432node\\/' | sort | uniq -d
}

"$dev" reg dump --machine "$m" | sort > "$work/before.txt" || { echo "cannot dump"; exit 1; }
"$dev" scan --machine "$m" > "$work/found.txt"
# --- The 32-bit view is walked by the file type rule with its tags, as the 64-bit view is.
for k in '\.xz6' '\.xz7'; do
    [ "$(grep -ciE "^ext	.*\\\\classes(\\\\wow6432node)?\\\\$k(\\\\DefaultIcon)?	" "$work/found.txt")" = 2 ] ||
        { echo "the extension $k is not listed by the file type rule with its icon:"; grep -i "${k#\\}" "$work/found.txt"; fail=1; }
done
for k in xzapp6 xzapp7; do
    [ "$(grep -ciE "^ext	.*\\\\applications\\\\$k\\.exe\\\\DefaultIcon	" "$work/found.txt")" = 1 ] ||
        { echo "the application $k is not listed by the file type rule:"; grep -i "$k" "$work/found.txt"; fail=1; }
done
grep -iE '^ext	.*wow6432node.*\.xz7' "$work/found.txt" > /dev/null ||
    { echo "the 32-bit extension is not listed in its view"; fail=1; }
[ -z "$(twice "$work/found.txt")" ] || { echo "listed twice by one category:"; twice "$work/found.txt"; fail=1; }

# --- The first fix.
"$dev" fix --all --machine "$m" --undo "$work/one.reg" > "$work/one-out.txt" 2> "$work/one-err.txt"
[ "$(count failed "$work/one-out.txt")" = 0 ] ||
    { echo "the first fix fails:"; cat "$work/one-out.txt" "$work/one-err.txt"; fail=1; }
for k in "$lm\\XaFile" "$lm32\\CLSID\\$guid" "$lm\\CLSID\\$treated" "$lm\\Applications\\xdapp.exe" "$lm\\XeFile"; do
    has_key "$k" || { echo "taken along while named: $k"; fail=1; }
done
"$dev" scan --machine "$m" > "$work/two.txt"
shapes "$work/two.txt" > "$work/two-shapes.txt"
grep -E 'itEmptyKey' "$work/two-shapes.txt" && { echo "a rescan offers a named key as empty"; fail=1; }
for ref in 'current_user\\software\\classes\\\.xa1	' 'XbProg\\CLSID	' "$treating\\\\TreatAs	" '\.xd1\\OpenWithList'; do
    [ "$(grep -ciE "$ref" "$work/two-shapes.txt")" = 1 ] ||
        { echo "the reference $ref to an emptied key is not listed once:"; cat "$work/two-shapes.txt"; fail=1; }
done
[ "$(grep -ciE '\\\.xe1	' "$work/two-shapes.txt")" = 2 ] ||
    { echo "the two users' references to XeFile are not listed:"; cat "$work/two-shapes.txt"; fail=1; }
undo_restores "first fix" "$m" "$work/one.reg" "$work/before.txt"

# --- Both fixes in turn, then both undo files, last first.
"$dev" fix --all --machine "$m" --undo "$work/a.reg" > "$work/a-out.txt" 2> "$work/a-err.txt"
"$dev" fix --all --machine "$m" --undo "$work/b.reg" > "$work/b-out.txt" 2> "$work/b-err.txt"
[ "$(count failed "$work/b-out.txt")" = 0 ] ||
    { echo "the second fix fails:"; cat "$work/b-out.txt" "$work/b-err.txt"; fail=1; }
for k in "$cu\\.xa1" "$lm\\XaFile" "$lm\\XbProg\\CLSID" "$lm32\\CLSID\\$guid" "$cu\\CLSID\\$treating\\TreatAs" \
    "$lm\\CLSID\\$treated" "$cu\\.xd1\\OpenWithList" "$lm\\Applications\\xdapp.exe" "$cu\\.xe1" "$du\\.xe1" "$lm\\XeFile"; do
    has_key "$k" && { echo "still there after the second fix: $k"; fail=1; }
done
for k in "$lm\\XbProg" "$cu\\CLSID\\$treating\\InprocServer32" "$cu\\.xd1"; do
    has_key "$k" || { echo "taken along though it holds more: $k"; fail=1; }
done
grep -qixF "cvn-dev: taken along: $lm\\XaFile" "$work/b-err.txt" ||
    { echo "the machine's program id is not told taken along:"; cat "$work/b-err.txt"; fail=1; }
"$dev" scan --machine "$m" > "$work/three.txt"
shapes "$work/three.txt" && { echo "a rescan after two fixes lists the shapes' keys"; fail=1; }
grep -iE 'xz[67]' "$work/three.txt" && { echo "a rescan after two fixes lists the file types of both views"; fail=1; }
undo_all_restore "$m" a b
exit $fail
