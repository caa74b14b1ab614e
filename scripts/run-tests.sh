#!/usr/bin/env bash
# Sets the machine up, builds everything and runs every test. CI calls this.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
preset=${CVN_PRESET:-ci}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
# The suite leaves the work tree as it found it: what a test writes (its pictures too) goes under the
# build tree or a temporary folder, never into the sources. A clean clone stays clean.
tree_state() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git status --porcelain --untracked-files=all
    fi
}
before=$(tree_state)
status=0
ctest --preset "$preset" -j "$(nproc)" || status=$?
after=$(tree_state)
if [ "$before" != "$after" ]; then
    echo "The tests changed the work tree (git status before and after):" >&2
    diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") >&2 || true
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
