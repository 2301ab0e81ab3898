#!/usr/bin/env bash
# Runs a built LV2 in jalv under a dummy JACK server: it loads, lists its controls, and plays a tone
# fed to it by another JACK client (jack_metro), recorded from its outputs (jack_rec); jalv gives
# its JACK ports the latency the plug-in reports while it runs.
# With --keyboard PRESET it loads that preset, plays a held 220 Hz tone instead, and plays A4 on a
# keyboard into its MIDI input (jack_midiseq, again every second): the voice it records sings A4
# (440 Hz).
# Usage: jalv_test.sh [--keyboard PRESET_URI] <folder holding the .lv2 bundle> <URI> <control symbols...>
set -euo pipefail
preset=""
if [ "$1" = --keyboard ]; then
  preset=$2
  shift 2
fi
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
trap 'touch "$scratch/done"; stop "${keys:-}"; stop "${tone:-}"; stop "${jalv:-}"; stop "$jack"; rm -rf "$scratch"' EXIT

jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
jack=$!
# Fixed sleeps lost the race on a loaded machine: each step waits (up to 20 s) for what it needs instead.
for _ in $(seq 100); do
  jack_lsp >/dev/null 2>&1 && break
  sleep 0.2
done
# A JACK port whose name matches a pattern; jack_lsp's list is captured before it is searched (no
# grep -q on a pipe under pipefail).
wait_for_port() {
  local ports
  for _ in $(seq 100); do
    ports=$(jack_lsp 2>/dev/null || true)
    grep -qx "$1" <<<"$ports" && return 0
    sleep 0.2
  done
  echo "no JACK port $1"
  return 1
}

# jalv runs until its input ends: after the recording.
(sleep 2; [ -z "$preset" ] || echo "preset $preset"; echo controls; while [ ! -e "$scratch/done" ]; do sleep 0.2; done) |
  LV2_PATH="$lv2_folder" timeout 60 jalv -n harlox "$uri" >"$log" 2>&1 &
jalv=$!
wait_for_port 'harlox:audio_out_2'

if [ -z "$preset" ]; then
  jack_metro -n tone -b 240 -f 330 -A 0.5 -D 200 >/dev/null 2>&1 &
else
  jack_metro -n tone -b 60 -f 220 -A 0.5 -D 900 >/dev/null 2>&1 &
  jack_midiseq keys 48000 0 69 47000 >/dev/null 2>&1 &
  keys=$!
fi
tone=$!
wait_for_port 'tone:.*'
tone_port=$(jack_lsp 2>/dev/null | grep '^tone:' || true)
jack_connect "$tone_port" harlox:audio_in_1 && jack_connect "$tone_port" harlox:audio_in_2
[ -z "$preset" ] || { wait_for_port 'keys:out' && jack_connect keys:out harlox:in; }
timeout 30 jack_rec -f "$scratch/out.wav" -d "$([ -z "$preset" ] && echo 2 || echo 4)" harlox:audio_out_1 harlox:audio_out_2 >/dev/null 2>&1 || true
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
if [ -n "$preset" ]; then
  # The held note against the dry tone and against the third above it that the key would give (C4).
  sung=$(python3 - "$scratch/out.wav" "$(dirname "$0")/.." <<'EOT'
import struct, sys, wave
sys.path.insert(0, sys.argv[2])
import tone_power
w = wave.open(sys.argv[1])
rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
frames = w.readframes(w.getnframes())
x = struct.unpack("<%d%s" % (len(frames) // width, "h" if width == 2 else "i"), frames)[::channels]
power = lambda start, f: tone_power.power(x, start, 4800, f, rate)
# Every 0.1 s with sound, from the second second on: the key held is most of its power.
loud = lambda t: sum(power(t, f) for f in (220.0, 261.63, 440.0)) > 1e-6 * 2 ** (16 * width)
sounding = [t for t in range(rate, len(x) - 4800, rate // 10) if loud(t)]
right = [t for t in sounding if all(power(t, 440.0) > 100 * power(t, f) for f in (220.0, 261.63))]
print("%d of %d" % (len(right), len(sounding)) if sounding else "none")
EOT
)
  echo "stretches of 0.1 s in which the voice sang the key held: $sung"
  case "$sung" in
    none | "") echo "nothing sounded"; failed=$((failed + 1)) ;;
    *) read -r right _ all <<<"$sung"
       # The key is let go for 21 ms every second: a window over that may miss.
       if [ "$right" -gt 0 ] && [ "$right" -ge $((all * 3 / 4)) ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi ;;
  esac
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
