#!/bin/bash
# Runs a driver script with TMPDIR set, as a user's session may set it, to a folder of its own that is
# removed afterwards (with what Wine put there): with_tmpdir.sh SCRIPT ARGUMENTS...
set -u
TMPDIR=$(mktemp -d) || exit 1
export TMPDIR
bash "$@"
rc=$?
rm -rf "$TMPDIR"
exit $rc
