#!/usr/bin/env bash
# Sets the machine up, builds the program and runs it. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
# CMAKE_BUILD_PARALLEL_LEVEL, when set, says how many jobs the machine can spare.
cmake --build --preset release -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target corvenna
exec build/release/src/app/corvenna "$@"
