#!/usr/bin/env bash
# Sets up the machine, builds the plug-in and the tests, and runs every test.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$HARLOX_ROOT/scripts/setup.sh"
harlox_configure
harlox_build
ctest --test-dir "$HARLOX_BUILD" --output-on-failure --parallel "$(nproc)"
