#!/usr/bin/env bash
# Runs a built LV2 in jalv under a dummy JACK server: it loads, lists its controls, and plays a tone
# fed to it by another JACK client (jack_metro), recorded from its outputs (jack_rec); jalv gives
# its JACK ports the latency the plug-in reports while it runs.
# Usage: jalv_test.sh <folder holding the .lv2 bundle> <URI> <control symbols...>
set -euo pipefail
lv2_folder=$1 uri=$2
shift 2
export JACK_DEFAULT_SERVER="harlox-test-$$"
scratch=$(mktemp -d)
log="$scratch/log"
# The clients are let go before the JACK server, each given 5 s: a jalv or a jack_metro still closing
# when the server went away hung until the test's timeout.
stop() {
  [ -n "${1:-}" ] || return 0
  kill "$1" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
trap 'touch "$scratch/done"; stop "${tone:-}"; stop "${jalv:-}"; stop "$jack"; rm -rf "$scratch"' EXIT

jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
jack=$!
sleep 1

# jalv runs until its input ends: after the recording.
(sleep 2; echo controls; while [ ! -e "$scratch/done" ]; do sleep 0.2; done) |
  LV2_PATH="$lv2_folder" timeout 60 jalv -n harlox "$uri" >"$log" 2>&1 &
jalv=$!
# jack_lsp's list is captured before it is searched (no grep -q on a pipe under pipefail).
for _ in $(seq 100); do
  ports=$(jack_lsp 2>/dev/null || true)
  grep -qx 'harlox:audio_out_2' <<<"$ports" && break
  sleep 0.2
done

jack_metro -n tone -b 240 -f 330 -A 0.5 -D 200 >/dev/null 2>&1 &
tone=$!
sleep 0.5
jack_connect tone:240_bpm harlox:audio_in_1 && jack_connect tone:240_bpm harlox:audio_in_2
timeout 30 jack_rec -f "$scratch/out.wav" -d 2 harlox:audio_out_1 harlox:audio_out_2 >/dev/null 2>&1 || true
jack_lsp -l harlox:audio_out_1 >"$scratch/ports" 2>&1 || true
touch "$scratch/done"
sleep 1
cat "$scratch/ports" >>"$log"
cat "$log"
peak=$(sox "$scratch/out.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
echo "largest sample recorded from its outputs: ${peak:-none}"

passed=0 failed=0
check() { if grep -q -- "$1" "$log"; then passed=$((passed + 1)); else echo "missing: $1"; failed=$((failed + 1)); fi; }
check "Plugin: *$uri"
check "Sample rate: *48000"
for symbol in "$@"; do check "_$symbol = "; done
check "port playback latency = \[ [1-9]"
if awk -v p="${peak:-0}" 'BEGIN { exit !(p > 0.05) }'; then passed=$((passed + 1)); else echo "its outputs stayed silent"; failed=$((failed + 1)); fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
