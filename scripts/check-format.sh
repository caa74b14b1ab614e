#!/usr/bin/env bash
# Fails, naming each file, when a C++ file of src/, tests/ or bench/ differs from what
# clang-format 14 makes of it with the repository's .clang-format. With --fix it reformats them.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=${CLANG_FORMAT:-clang-format}
mapfile -d '' files < <(find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | LC_ALL=C sort -z)
if [ "${1:-}" = "--fix" ]; then
    "$fmt" -i "${files[@]}"
    exit 0
fi
# One clang-format per file, run side by side; each differing file is named.
printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 8 sh -c '
    bad=0
    for f in "$@"; do
        if ! "$0" "$f" | cmp -s - "$f"; then
            echo "not formatted: $f (scripts/check-format.sh --fix)" >&2
            bad=1
        fi
    done
    exit $bad' "$fmt"
