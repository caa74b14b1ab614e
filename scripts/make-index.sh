#!/usr/bin/env bash
# Writes src/INDEX.md: one line per unit (header file) of src/, taken from the opening comment of
# the header, so that a newcomer finds what a unit with a given name does. With --check it writes
# nothing and fails when src/INDEX.md is stale.
set -euo pipefail
cd "$(dirname "$0")/.."
make_index() {
    echo "# Units of src/"
    echo
    echo "One line per unit, from the opening comment of its header. Made by scripts/make-index.sh;"
    echo "the test command fails when it is stale."
    local dir=""
    # Sorted by folder, then by name, so that each folder's units stand under one heading.
    for h in $(find src -name '*.h' | awk '{ d = $0; sub(/\/[^\/]*$/, "", d); print d "\t" $0 }' |
        LC_ALL=C sort | cut -f2); do
        local d
        d=$(dirname "$h")
        if [ "$d" != "$dir" ]; then
            dir=$d
            echo
            echo "## $dir"
            echo
        fi
        # The first paragraph of // lines after #pragma once, cut after its first whole sentence: at
        # the first full stop followed by a blank (a dot inside a name such as "CVN.ini" goes on).
        local text
        text=$(awk 'NR==1 && /^#pragma once/ {next}
                    /^\/\/\/?/ { line=$0; sub(/^\/\/\/? ?/, "", line); if (line=="") { if (got) exit; next }
                                 printf "%s ", line; got=1; next }
                    { exit }' "$h" | sed -E 's/ +$//; s/^(([^.]|\.[^ ])*\.)( .*)?$/\1/')
        [ -n "$text" ] || text="(no opening comment)"
        echo "- \`$(basename "$h" .h)\`: $text"
    done
}
if [ "${1:-}" = "--check" ]; then
    if ! diff -u src/INDEX.md <(make_index); then
        echo "src/INDEX.md is stale: run scripts/make-index.sh" >&2
        exit 1
    fi
else
    make_index > src/INDEX.md
fi
