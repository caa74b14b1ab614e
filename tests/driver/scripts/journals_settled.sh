#!/bin/bash
# Journals of changes that replace several hive files are settled only where and when that is safe: an
# opening that waited for a killed one carries out what that one left before it writes; a save that
# comes between keeps the new files a journal names; nothing is settled or carried out while a Wine
# server runs for the machine; and a save's journal follows its machine folder when the folder is moved,
# while a copy of a machine never touches the files of its original.
source "$(dirname "$0")/common.sh"
# shellcheck source=journal_kit.sh
source "$(dirname "$0")/journal_kit.sh"
# A Wine server or a holder of the machine this run started ends with it, by its pid.
server= holder=
trap '[[ -n $server ]] && kill "$server" 2> /dev/null; [[ -n $holder ]] && kill "$holder" 2> /dev/null; rm -rf "$work"' EXIT

m="$work/m"
# The machine's hold lives in a runtime folder of this run's own.
export XDG_RUNTIME_DIR="$work/rt"
mkdir -m 700 "$XDG_RUNTIME_DIR"

fresh() { # folder (the machine `$m` when not given)
    local to=${1:-$m}
    rm -rf "$to"
    cp -r "$demo" "$to"
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"SaveJm"="saved"\r\n\r\n[%s]\r\n"SaveJu"="saved"\r\n' \
        'HKEY_LOCAL_MACHINE\Software\SaveJ' 'HKEY_CURRENT_USER\Software\SaveJ' > "$work/save.reg"
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"Again"="2"\r\n\r\n[%s]\r\n"Again"="2"\r\n' \
        'HKEY_LOCAL_MACHINE\Software\SaveK' 'HKEY_CURRENT_USER\Software\SaveK' > "$work/again.reg"
}

# Runs cvn-dev stopped at STEP[:N]: it must end with 99 and say where.
stopped() { # label, step, then the command
    local label=$1 step=$2
    shift 2
    CVN_DEV_STOP_AT=$step timeout 60 "$dev" "$@" > "$work/out.txt" 2> "$work/err.txt"
    local rc=$?
    if [[ $rc != 99 ]] || ! grep -qx "stopped at ${step%%:*}" "$work/err.txt"; then
        echo "$label: not stopped at $step (exit $rc)"
        cat "$work/err.txt"
        fail=1
    fi
}



# Nothing a journal or a killed writer left is beside the hives, and no journal waits.
no_leftovers() { # label, folder
    local left
    left=$(cd "$2" && ls -A | grep -E '^\.(system|user|userdef)\.reg\.[A-Za-z0-9]{6}$|^\.corvenna-renames')
    [[ -z $left && ! -e $2/corvenna-pending/apply.txt && ! -e $2/corvenna-pending/index.txt ]] ||
        { echo "$1: left over: $left $(ls "$2/corvenna-pending" 2> /dev/null | tr '\n' ' ')"; fail=1; }
}

# The lock file by which the processes of the program hold the machine `$m`.
hold_file() {
    local id
    id=$(printf 'dev-ino:%s' "$(stat -c '%d:%i' "$m")" | sha256sum | cut -c1-16)
    mkdir -p -m 700 "$XDG_RUNTIME_DIR/corvenna/m$id"
    printf '%s' "$XDG_RUNTIME_DIR/corvenna/m$id/.machine-held"
}

# Holds the machine as another process would (flock -x: an opening carrying out its changes, -s: a
# running program) until `release`; the holder's pid in `holder`.
hold() { # flock mode
    local file
    file=$(hold_file)
    rm -f "$work/held"
    (exec 9>> "$file" && flock "$1" 9 && : > "$work/held" && exec sleep 120) &
    holder=$!
    for _ in $(seq 100); do [[ -e $work/held ]] && return; sleep 0.05; done
    echo "the machine could not be held"
    fail=1
}
release() {
    kill "$holder" 2> /dev/null
    { wait "$holder"; } 2> /dev/null
}

# A restore point taken, then keys set in the three hives, then its put-back queued.
queue_put_back() {
    "$dev" hive restorepoint --machine "$m" > /dev/null
    "$dev" reg set --machine "$m" 'HKEY_LOCAL_MACHINE\Software\PutBack' v 1 after > /dev/null
    "$dev" reg set --machine "$m" 'HKEY_CURRENT_USER\Software\PutBack' v 1 after > /dev/null
    "$dev" reg set --machine "$m" 'HKEY_USERS\.DEFAULT\Software\PutBack' v 1 after > /dev/null
    "$dev" hive restorepoint --machine "$m" 1 > /dev/null
}

put_back_made() { # label
    local f
    for f in system.reg user.reg userdef.reg; do lacks "$1" "$m/$f" 'PutBack'; done
}

# --- 1: an opening killed once its put-back is journaled, while a second process waits for the machine ---
fresh
queue_put_back
stopped waited apply-journaled hive list --machine "$m"
[[ -f $m/corvenna-pending/apply.txt ]] || { echo "waited: the put-back left no journal"; fail=1; }
# The killed opening's hold still stands when the second process comes.
hold -x
timeout 60 "$dev" reg set --machine "$m" 'HKEY_LOCAL_MACHINE\Software\Second' v 1 later > /dev/null 2> "$work/second.txt" &
second=$!
sleep 0.5
kill -0 "$second" 2> /dev/null || { echo "waited: the second process did not wait for the machine"; fail=1; }
release
wait "$second" || { echo "waited: the second change failed"; cat "$work/second.txt"; fail=1; }
put_back_made waited
has waited "$m/system.reg" '[Software\\Second]'
opening waited
lacks waited "$work/open.txt" 'not replaced'
put_back_made waited
has waited "$m/system.reg" '[Software\\Second]'
no_leftovers waited "$m"

# --- 1: the same, and the second process saves while another holds the machine with it ---
fresh
queue_put_back
stopped between apply-journaled hive list --machine "$m"
hold -s
timeout 60 "$dev" reg set --machine "$m" 'HKEY_LOCAL_MACHINE\Software\Second' v 1 later > /dev/null 2> "$work/second.txt" ||
    { echo "between: the second change failed"; cat "$work/second.txt"; fail=1; }
has between "$m/system.reg" '[Software\\Second]'
release
opening between
put_back_made between
kept=$(grep -o "kept as [^ ]*system\.reg\.changed-[0-9]*" "$work/open.txt" | head -1)
kept=${kept#kept as }
if [[ -z $kept || ! -f $kept ]]; then
    echo "between: the notice names no kept copy of the save that came between"
    cat "$work/open.txt"
    fail=1
else
    has between "$kept" '[Software\\Second]'
fi
[[ $(grep -c '^cvn-dev: carried out:' "$work/open.txt") == 1 ]] ||
    { echo "between: the put-back is not told once"; cat "$work/open.txt"; fail=1; }
no_leftovers between "$m"

# --- 2: a save stopped between its renames and a queued restore, opened while a Wine server runs ---
if ! command -v wineserver > /dev/null; then
    echo "skipped: Wine is not installed here, so no Wine server can run for a machine"
else
    fresh
    # The hives as Wine itself writes them, as they are in a machine Wine has run.
    start_server
    end_server wine-first
    "$dev" reg set --machine "$m" 'HKEY_USERS\.DEFAULT\Software\SaveJ' Marker 1 restored > /dev/null
    cp "$m/userdef.reg" "$work/default-copy.reg"
    "$dev" reg delete --machine "$m" 'HKEY_USERS\.DEFAULT\Software\SaveJ' Marker > /dev/null
    stopped wine save-renamed:1 reg import --machine "$m" "$work/save.reg"
    mkdir -p "$m/corvenna-pending"
    cp "$work/default-copy.reg" "$m/corvenna-pending/restore-0-userdef.reg"
    printf 'userdef.reg\t\trestore-0-userdef.reg\t-\tthe backup of the default user\n' > "$m/corvenna-pending/index.txt"
    start_server
    (cd "$m" && ls -A | grep -E '^\.(system|user)\.reg\.[A-Za-z0-9]{6}$|^\.corvenna-renames$' | sort) > "$work/waiting.txt"
    started=$SECONDS
    opening wine
    ((SECONDS - started < 20)) || { echo "wine: the opening waited for the Wine server"; fail=1; }
    [[ $(grep -c 'replacement: not replaced: a Wine server runs for' "$work/open.txt") == 1 ]] ||
        { echo "wine: the opening does not say once why it left the journals"; cat "$work/open.txt"; fail=1; }
    timeout 60 "$dev" reg set --machine "$m" 'HKEY_LOCAL_MACHINE\Software\Other' v 1 x > /dev/null 2>&1 &&
        { echo "wine: a save was made while the Wine server runs"; fail=1; }
    [[ $(cd "$m" && ls -A | grep -E '^\.(system|user)\.reg\.[A-Za-z0-9]{6}$|^\.corvenna-renames$' | sort) == "$(cat "$work/waiting.txt")" ]] ||
        { echo "wine: a journal was settled while the Wine server runs"; fail=1; }
    [[ -f $m/corvenna-pending/index.txt ]] || { echo "wine: the queued restore was carried out under the Wine server"; fail=1; }
    lacks wine "$m/userdef.reg" 'Marker'
    end_server wine
    opening wine-after
    lacks wine-after "$work/open.txt" 'a Wine server runs for'
    has wine-after "$m/userdef.reg" '"Marker"="restored"'
    # Wine wrote its own copies of the hives as it ended: each save is in its hive or in the copy the
    # notice names.
    for pair in system.reg:SaveJm user.reg:SaveJu; do
        f=${pair%%:*} v=${pair#*:}
        grep -qF "\"$v\"=\"saved\"" "$m/$f" && continue
        kept=$(grep -o "kept as [^ ]*$f\.unsaved-[0-9]*" "$work/open.txt" | head -1)
        kept=${kept#kept as }
        [[ -n $kept && -f $kept ]] && grep -qF "\"$v\"=\"saved\"" "$kept" ||
            { echo "wine-after: $v is neither in $f nor in a copy the notice names"; cat "$work/open.txt"; fail=1; }
    done
    no_leftovers wine-after "$m"
fi

# The absolute folder the lines of today's journal would name in place of their place beside it.
absolute_lines() { # folder the lines name
    sed -i "s|^\\.\\t|$1\\t|" "$m/.corvenna-renames"
}

# --- 3: a save stopped between its renames, then the machine folder moved ---
for form in beside absolute; do
    fresh
    stopped "moved $form" save-renamed:1 reg import --machine "$m" "$work/save.reg"
    [[ $form == absolute ]] && absolute_lines "$(cd "$m" && pwd -P)"
    rm -rf "$m.moved"
    mv "$m" "$m.moved"
    opening "moved $form" "$m.moved"
    has "moved $form" "$m.moved/system.reg" '"SaveJm"="saved"'
    has "moved $form" "$m.moved/user.reg" '"SaveJu"="saved"'
    no_leftovers "moved $form" "$m.moved"
    rm -rf "$m.moved"
done

# --- 3: the same, with a second save of several hives between the move and the opening, beside a line
# no rule can place (its folder holds no hive of the machine) ---
for form in beside absolute; do
    fresh
    stopped "again $form" save-renamed:1 reg import --machine "$m" "$work/save.reg"
    [[ $form == absolute ]] && absolute_lines "$(cd "$m" && pwd -P)"
    mkdir -p "$work/elsewhere"
    printf 'not a hive of the machine\n' > "$work/elsewhere/.user.reg.Qq11Ww"
    digest=$(printf '%064d' 7)
    printf '%s\t.user.reg.Qq11Ww\tuser.reg\t%s\t-\t%s\n' "$work/elsewhere" "$digest" "$digest" >> "$m/.corvenna-renames"
    rm -rf "$m.moved"
    mv "$m" "$m.moved"
    timeout 60 "$dev" reg import --machine "$m.moved" "$work/again.reg" > /dev/null 2> "$work/again.txt" ||
        { echo "again $form: the second save was refused"; cat "$work/again.txt"; fail=1; }
    opening "again $form" "$m.moved"
    for f in system.reg user.reg; do
        has "again $form" "$m.moved/$f" 'SaveJ'
        has "again $form" "$m.moved/$f" 'SaveK'
    done
    has "again $form" "$m.moved/.corvenna-renames" "$work/elsewhere"$'\t'.user.reg.Qq11Ww
    [[ -f $m.moved/.corvenna-renames && $(wc -l < "$m.moved/.corvenna-renames") == 1 ]] ||
        { echo "again $form: the journal holds other than the line left"; fail=1; }
    [[ -f $work/elsewhere/.user.reg.Qq11Ww ]] || { echo "again $form: the file of the line left was removed"; fail=1; }
    [[ $(grep -c "$work/elsewhere/user.reg" "$work/open.txt") == 1 ]] ||
        { echo "again $form: the line left is not told once"; cat "$work/open.txt"; fail=1; }
    opening "again $form twice" "$m.moved"
    [[ $(grep -c "$work/elsewhere/user.reg" "$work/open.txt") == 1 ]] ||
        { echo "again $form: the line left is not told at the next opening"; cat "$work/open.txt"; fail=1; }
    rm -rf "$m.moved" "$work/elsewhere"
done

# --- 3: a copy of a machine with a save stopped between its renames, opened beside its original ---
for form in beside absolute; do
    fresh
    stopped "copy $form" save-renamed:1 reg import --machine "$m" "$work/save.reg"
    [[ $form == absolute ]] && absolute_lines "$(cd "$m" && pwd -P)"
    rm -rf "$m.copy"
    cp -a "$m" "$m.copy"
    sums=$(cd "$m" && ls -A | sort | xargs -d '\n' sha256sum 2> /dev/null)
    opening "copy $form" "$m.copy"
    has "copy $form" "$m.copy/system.reg" '"SaveJm"="saved"'
    has "copy $form" "$m.copy/user.reg" '"SaveJu"="saved"'
    no_leftovers "copy $form" "$m.copy"
    [[ $(cd "$m" && ls -A | sort | xargs -d '\n' sha256sum 2> /dev/null) == "$sums" ]] ||
        { echo "copy $form: the opening of the copy changed the original's files"; fail=1; }
    opening "copy $form original"
    has "copy $form original" "$m/system.reg" '"SaveJm"="saved"'
    has "copy $form original" "$m/user.reg" '"SaveJu"="saved"'
    no_leftovers "copy $form original" "$m"
    rm -rf "$m.copy"
done

exit $fail
