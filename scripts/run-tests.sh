#!/usr/bin/env bash
# Sets the machine up, builds everything and runs every test. CI calls this.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
preset=${CVN_PRESET:-ci}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
# A test that fails once and passes on its second run is reported in the output as such; a fault that
# fails twice fails the run.
ctest --preset "$preset" -j "$(nproc)" --repeat until-pass:2
