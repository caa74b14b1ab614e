#!/bin/bash
# A settings file that is itself a symbolic link is never read nor written: "CVN.ini" as a link to a file
# of the user's outside the machine (mode 0600) holding a secret value. `ini get` prints nothing of it,
# `ini set` writes none of its text into the machine, the link and the file it leads to stay as they
# were, and the next opening tells once why those settings are not used. A file written anew keeps the
# mode of the file it replaces.
. "$(dirname "$0")/common.sh"
cp -a "$demo" "$work/m"
m=$work/m
mkdir -p "$work/outside"
secret=$work/outside/secret.ini
printf '[Main]\r\nsecret=42\r\n' > "$secret"
chmod 600 "$secret"
cp -p "$secret" "$work/secret.before"

win=$("$dev" settings path --machine "$m") || { echo "no settings path"; exit 1; }
[ "$win" = 'C:\ProgramData\Corvenna\CVN.ini' ] || { echo "settings path: $win"; exit 1; }
settings=$m/drive_c/ProgramData/Corvenna
mkdir -p "$settings"
rm -f "$settings/CVN.ini"
ln -s "$secret" "$settings/CVN.ini"

# Nothing of the file it leads to: neither its value nor any line of it.
if "$dev" ini get --machine "$m" CVN.ini Main secret > "$work/out.txt" 2> "$work/err.txt"; then
    echo "ini get through the link succeeded"; fail=1
fi
[ -s "$work/out.txt" ] && { echo "ini get printed: $(cat "$work/out.txt")"; fail=1; }
grep -q "42" "$work/err.txt" && { echo "ini get told the value: $(cat "$work/err.txt")"; fail=1; }
grep -q "symbolic link" "$work/err.txt" || { echo "ini get gives no reason: $(cat "$work/err.txt")"; fail=1; }
if "$dev" ini sections --machine "$m" CVN.ini > "$work/out.txt" 2> /dev/null; then
    echo "ini sections through the link succeeded: $(cat "$work/out.txt")"; fail=1
fi

if "$dev" ini set --machine "$m" CVN.ini Main other 1 > /dev/null 2> "$work/err.txt"; then
    echo "ini set over the link succeeded"; fail=1
fi
grep -q "symbolic link" "$work/err.txt" || { echo "ini set gives no reason: $(cat "$work/err.txt")"; fail=1; }

# The link and its target as they were.
[ -L "$settings/CVN.ini" ] || { echo "CVN.ini is no longer a link"; fail=1; }
[ "$(readlink "$settings/CVN.ini")" = "$secret" ] || { echo "the link leads elsewhere"; fail=1; }
cmp -s "$secret" "$work/secret.before" || { echo "the file the link leads to changed"; fail=1; }
[ "$(stat -c %a "$secret")" = 600 ] || { echo "the file the link leads to is $(stat -c %a "$secret")"; fail=1; }
# No text of it in the machine, in any encoding.
if grep -rlaF 'secret' "$m" > "$work/found.txt" ||
    grep -rlaP 's\x00e\x00c\x00r\x00e\x00t\x00' "$m" >> "$work/found.txt"; then
    echo "the machine holds the secret: $(cat "$work/found.txt")"; fail=1
fi

# The next opening tells it once, with the reason.
"$dev" hive restorepoints --machine "$m" > /dev/null 2> "$work/err.txt"
told=$(grep -c 'notice: .*CVN.ini is a symbolic link' "$work/err.txt")
[ "$told" = 1 ] || { echo "told $told times: $(cat "$work/err.txt")"; fail=1; }
grep 'notice: .*CVN.ini is a symbolic link' "$work/err.txt" | grep -q "not used" ||
    { echo "the notice gives no reason: $(cat "$work/err.txt")"; fail=1; }

# A regular settings file keeps its mode when it is written anew.
rm "$settings/CVN.ini"
printf '[Main]\r\nA=1\r\n' > "$settings/CVN.ini"
chmod 600 "$settings/CVN.ini"
"$dev" ini set --machine "$m" CVN.ini Main other 1 2> "$work/err.txt" ||
    { echo "ini set of a regular file failed: $(cat "$work/err.txt")"; fail=1; }
[ "$("$dev" ini get --machine "$m" CVN.ini Main other)" = 1 ] || { echo "the value was not written"; fail=1; }
[ "$(stat -c %a "$settings/CVN.ini")" = 600 ] || { echo "CVN.ini became $(stat -c %a "$settings/CVN.ini")"; fail=1; }
exit $fail
