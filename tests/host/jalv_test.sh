#!/usr/bin/env bash
# Runs the built LV2 in jalv under a dummy JACK server and checks that it loads and lists its controls.
set -euo pipefail
lv2_folder=$1 uri=$2
server="harlox-test-$$"
log=$(mktemp)
trap 'kill "$jack" 2>/dev/null || true; rm -f "$log"' EXIT

jackd -n "$server" -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
jack=$!
sleep 1

(sleep 2; echo controls; sleep 1) | LV2_PATH="$lv2_folder" JACK_DEFAULT_SERVER="$server" timeout 20 jalv -n harlox "$uri" >"$log" 2>&1
cat "$log"

passed=0 failed=0
check() { if grep -q -- "$1" "$log"; then passed=$((passed + 1)); else echo "missing: $1"; failed=$((failed + 1)); fi; }
check "Plugin: *$uri"
check "Sample rate: *48000"
for symbol in loInterval loVol hiInterval hiVol input mix output; do check "_$symbol = "; done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
