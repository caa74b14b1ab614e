#!/usr/bin/env bash
# Lists every backticked name in the first column of the "Interfaces" tables of a Markdown design
# document and fails, naming each, when a name is declared in no header under src/. A name counts
# as declared when it occurs as a whole word in a header outside a // comment. `Create` and
# `Destroy` stand for a class's constructor and destructor, which C++ spells with the class name.
#   scripts/check-interfaces.sh DOCUMENT.md [--list]
# With --list it prints every name it found in the tables, one per line, and checks nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
doc=${1:?usage: scripts/check-interfaces.sh DOCUMENT.md [--list]}
# The table rows after an "**Interfaces**" line, up to the next bold heading; first column only.
names=$(awk '/^\*\*Interfaces\*\*/ { t = 1; next }
             t && /^\*\*/         { t = 0 }
             t && /^\|/           { print }' "$doc" |
    awk -F'|' '{ print $2 }' | grep -o '`[A-Za-z_][A-Za-z0-9_]*`' | tr -d '`' | LC_ALL=C sort -u)
if [ "${2:-}" = "--list" ]; then
    echo "$names"
    exit 0
fi
declared=$(find src -name '*.h' -exec sed -E 's://.*$::' {} + | grep -oE '[A-Za-z_][A-Za-z0-9_]*' | LC_ALL=C sort -u)
missing=$(LC_ALL=C comm -23 <(echo "$names") <(echo "$declared") | grep -vxE 'Create|Destroy' || true)
total=$(echo "$names" | grep -c . || true)
if [ -n "$missing" ]; then
    echo "$(echo "$missing" | grep -c .) of $total names are declared in no header under src/:" >&2
    echo "$missing" | sed 's/^/  /' >&2
    exit 1
fi
echo "all $total names are declared in a header under src/"
