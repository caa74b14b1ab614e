#!/bin/bash
# `cvn-dev fix --all` of every category on a copy of the demo machine with more entries that two
# categories list for one value (an application path whose only value names a missing file, a type
# library whose files and help folder are gone, a file type, an installer folder), and with string
# values that name existing files but end in a NUL too many or in a NUL and leftover bytes.
# - The scan lists none of the NUL-ended values but the two whose analyzers offer the text up to
#   the NUL (a COM server's default, an uninstall command); the fix trims those two to that text
#   and leaves the others as they were.
# - Each value is corrected as the entry that removes most asks: a scan of the application paths
#   and the type libraries lists nothing afterwards.
# - Importing the undo file gives back the registry as it was (dumps compared sorted: a value
#   taken back is added to its key again, after the values that stayed).
. "$(dirname "$0")/common.sh"
m=$work/m
cp -a "$demo" "$m"
plant_ghost_entries "$m"

# The NUL-ended values, as registry-editor text: "name"=hex(1):... of the UTF-16 text, then the tail.
utf16() { # text -> comma-separated hex bytes of its UTF-16LE form
    utf16hex "$1" | sed 's/../&,/g; s/,$//'
}
nulnul='00,00,00,00'
junk="00,00,$(utf16 garbage),00,00"
tool='C:\windows\notepad.exe'
server='HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{0B1D2C3E-4F50-4617-8293-A4B5C6D7E8F9}\InprocServer32'
uninstall='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\NulTool'
{
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\NulTool]\r\n'
    printf '"Exe"=hex(1):%s,%s\r\n' "$(utf16 "$tool")" "$nulnul"
    printf '"ExeJunk"=hex(1):%s,%s\r\n' "$(utf16 "$tool")" "$junk"
    printf '"Dir"=hex(1):%s,%s\r\n' "$(utf16 'C:\windows')" "$nulnul"
    printf '"DirJunk"=hex(1):%s,%s\r\n' "$(utf16 'C:\windows')" "$junk"
    printf '"Icon"=hex(2):%s,%s\r\n' "$(utf16 '%SystemRoot%\system32\shell32.dll,3')" "$junk"
    printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n'
    printf '"NulRun"=hex(1):%s,%s\r\n' "$(utf16 "$tool")" "$nulnul"
    printf '"NulRunJunk"=hex(1):%s,%s\r\n' "$(utf16 "$tool")" "$junk"
    printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\nulnote.exe]\r\n'
    printf '@=hex(1):%s,%s\r\n' "$(utf16 "$tool")" "$junk"
    printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]\r\n'
    printf '"Nul Font"=hex(1):%s,%s\r\n' "$(utf16 'arial.ttf')" "$nulnul"
    printf '"Nul Font Junk"=hex(1):%s,%s\r\n' "$(utf16 'C:\windows\Fonts\arial.ttf')" "$junk"
    printf '\r\n[%s]\r\n' "$server"
    printf '@=hex(1):%s,%s\r\n' "$(utf16 'C:\windows\system32\kernel32.dll')" "$junk"
    printf '"ThreadingModel"="Both"\r\n'
    printf '\r\n[%s]\r\n' "$uninstall"
    printf '"DisplayName"="Nul Tool"\r\n'
    printf '"UninstallString"=hex(1):%s,%s\r\n' "$(utf16 "$tool /uninstall")" "$nulnul"
} > "$work/nul.reg"
"$dev" reg import --machine "$m" "$work/nul.reg" > /dev/null || { echo "cannot import the NUL-ended values"; exit 1; }
"$dev" reg dump --machine "$m" | sort > "$work/before.txt" || { echo "cannot dump"; exit 1; }

"$dev" scan --machine "$m" > "$work/found.txt"
listed=$(grep -i -e 'NulTool' -e 'NulRun' -e 'nulnote' -e 'Nul Font' -e '0B1D2C3E' "$work/found.txt" | cut -f1,3,4 | sort)
expected=$(printf 'actvxcom\tHKEY_LOCAL_MACHINE\\software\\classes\\clsid\\{0B1D2C3E-4F50-4617-8293-A4B5C6D7E8F9}\\InprocServer32\t\nuninst\tHKEY_LOCAL_MACHINE\\software\\microsoft\\windows\\currentversion\\uninstall\\NulTool\tUninstallString' | sort)
[ "$listed" = "$expected" ] || {
    echo "the NUL-ended values are listed otherwise than expected:"; echo "$listed"; fail=1
}

if ! "$dev" fix --all --machine "$m" --undo "$work/undo.reg" > "$work/out.txt"; then
    echo "the fix failed"; cat "$work/out.txt"; fail=1
fi
failed=$(sed -n 's/^failed\t//p' "$work/out.txt")
[ "$failed" = 0 ] || { echo "$failed not corrected"; cat "$work/out.txt"; fail=1; }

"$dev" reg dump --machine "$m" | sort > "$work/after.txt"
# The values without a size repair are as they were; the two with one hold the text up to the NUL.
kept() { grep -e 'Software\\NulTool' -e '\\Run	Nul' -e 'nulnote' -e 'Fonts	Nul' "$1"; }
[ "$(kept "$work/before.txt" | wc -l)" -eq 12 ] || { echo "the NUL-ended values are not all there"; fail=1; }
[ "$(kept "$work/before.txt")" = "$(kept "$work/after.txt")" ] || {
    echo "NUL-ended values changed:"; diff <(kept "$work/before.txt") <(kept "$work/after.txt"); fail=1
}
server_now=$("$dev" reg get --machine "$m" "$server" '')
[ "$server_now" = "1	$(utf16hex 'C:\windows\system32\kernel32.dll')0000" ] ||
    { echo "the COM server's default was not trimmed: $server_now"; fail=1; }
uninstall_now=$("$dev" reg get --machine "$m" "$uninstall" UninstallString)
[ "$uninstall_now" = "1	$(utf16hex "$tool /uninstall")0000" ] ||
    { echo "the uninstall command was not trimmed: $uninstall_now"; fail=1; }

"$dev" scan --machine "$m" --categories apps,typelib > "$work/again.txt"
[ -s "$work/again.txt" ] && { echo "found again after the fix:"; cat "$work/again.txt"; fail=1; }

undo_restores "fix --all" "$m" "$work/undo.reg" "$work/before.txt"
exit $fail
