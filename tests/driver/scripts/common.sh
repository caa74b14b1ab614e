# Sourced by the driver scripts, which take the driver and the demo machine as their arguments:
# `dev` and `demo`, a work folder `work` removed on exit, `fail` for the exit code, and the helpers
# they share.
set -u
dev=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# The UTF-16LE bytes of a text as hex digits, as `reg get` prints data.
utf16hex() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -d ' \n'; }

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
