#!/usr/bin/env bash
# Runs one Windows program under Wine in a prefix of its own and ends with its exit code.
# Usage: wine_run.sh PROGRAM.exe [ARGUMENTS...]
source "$(dirname "$0")/lib.sh"
set +e
wine "$@"
rc=$?
set -e
exit $rc
