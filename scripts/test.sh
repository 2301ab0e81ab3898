#!/usr/bin/env bash
# Sets up the machine, builds the plug-in, the renderer and the tests, and runs every test:
# first the release build, then the Debian package and the tarball (scripts/package.sh), then the
# whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the concurrency tests under ThreadSanitizer, then each fuzzer for
# HARLOX_FUZZ_SECONDS (default 60). HARLOX_QUICK=1 runs the release build's tests only.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$HARLOX_ROOT/scripts/setup.sh"
harlox_configure
harlox_build
ctest --test-dir "$HARLOX_BUILD" --output-on-failure --parallel "$(nproc)"

echo "== The Debian package and the tarball"
"$HARLOX_ROOT/scripts/package.sh"
"$HARLOX_ROOT/tests/package/package_test.sh" "$HARLOX_ROOT/dist" \
    "$HARLOX_BUILD/tests/host/harlox_host_tests_artefacts/Release/harlox_host_tests"

[ "${HARLOX_QUICK:-0}" = 1 ] && exit 0

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$HARLOX_ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
HARLOX_BUILD="$HARLOX_ROOT/build-asan" harlox_configure -DCMAKE_BUILD_TYPE=Sanitize -DHARLOX_SANITIZERS=address,undefined
HARLOX_BUILD="$HARLOX_ROOT/build-asan" harlox_build
ctest --test-dir "$HARLOX_ROOT/build-asan" --output-on-failure --parallel "$(nproc)"

echo "== ThreadSanitizer"
HARLOX_BUILD="$HARLOX_ROOT/build-tsan" harlox_configure -DCMAKE_BUILD_TYPE=Sanitize -DHARLOX_SANITIZERS=thread
HARLOX_BUILD="$HARLOX_ROOT/build-tsan" harlox_build --target harlox_tests
ctest --test-dir "$HARLOX_ROOT/build-tsan" --output-on-failure -R '^(Concurrency\.|IntervalChange\.OfflineRendersAreBitIdentical|IntervalChange\.EachChangeIsHeardBeforeTheNextWhenBlocksComeBackToBack|Hosts/KeyWorker\.)'

echo "== Fuzzing"
"$HARLOX_ROOT/scripts/fuzz.sh" "${HARLOX_FUZZ_SECONDS:-60}"
