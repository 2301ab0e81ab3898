#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and
# fuzzes each for the given number of seconds (default 60), starting from the committed corpora.
# New inputs go to a scratch folder; crashes stop the run and are left in build-fuzz/.
set -euo pipefail
source "$(dirname "$0")/common.sh"
seconds=${1:-60}

"$HARLOX_ROOT/scripts/setup.sh" >/dev/null
build="$HARLOX_ROOT/build-fuzz"
HARLOX_BUILD="$build" CC=clang-14 CXX=clang++-14 harlox_configure -DCMAKE_BUILD_TYPE=Sanitize \
    -DHARLOX_FUZZ=ON -DHARLOX_SANITIZERS=address,undefined -DHARLOX_BUILD_TESTS=OFF
HARLOX_BUILD="$build" harlox_build --target StateFuzzer ProcessorFuzzer TypedEntryFuzzer

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
passed=0 failed=0
for target in StateFuzzer ProcessorFuzzer TypedEntryFuzzer; do
  scratch=$(mktemp -d)
  log="$build/$target.log"
  start=$(date +%s)
  if (cd "$build" && "./fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
        "$scratch" "$HARLOX_ROOT/fuzz/corpus/$target" >"$log" 2>&1); then
    passed=$((passed + 1)); result=ok
  else
    failed=$((failed + 1)); result=CRASH; tail -40 "$log"
  fi
  runs=$(sed -n 's/.*stat::number_of_executed_units: *//p' "$log")
  echo "$target: $result, $runs inputs in $(( $(date +%s) - start )) s, corpus $(ls "$scratch" | wc -l) new inputs"
  rm -rf "$scratch"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
