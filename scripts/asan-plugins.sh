#!/usr/bin/env bash
# Runs the plug-in management page's tests (the well-behaved and the hostile sample plug-in) built
# with the address and undefined-behaviour sanitizers (the "asan" preset). Not part of the normal
# run: the sanitizer build of the program's libraries takes a long time on a first run.
#   scripts/asan-plugins.sh            build what the tests need and run them
#   CVN_JOBS=4 scripts/asan-plugins.sh  fewer build jobs
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset asan >/dev/null
cmake --build --preset asan -j "${CVN_JOBS:-$(nproc)}" --target test_plugins_page
ctest --preset asan-plugins
