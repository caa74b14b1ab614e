#!/usr/bin/env bash
# Sets the machine up, builds everything and runs every test. CI calls this.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
preset=${CVN_PRESET:-ci}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
