#!/usr/bin/env bash
# Runs a built LV2 in jalv under a dummy JACK server: it loads, lists its controls, and plays a tone
# fed to it by another JACK client (jack_metro), recorded from its outputs (jack_rec); jalv gives
# its JACK ports the latency the plug-in reports while it runs.
# With --keyboard PRESET it loads that preset, plays a held 220 Hz tone instead, and plays A4 on a
# keyboard into its MIDI input (jack_midiseq, again every second): the voice it records sings A4
# (440 Hz). With --voices PRESET (Harlox Key's four-voice choir) it plays the held tone only: each
# voice sings its note in key, louder in the channel its place names.
# Usage: jalv_test.sh [--keyboard PRESET_URI | --voices PRESET_URI] <folder holding the .lv2 bundle> <URI> <control symbols...>
set -euo pipefail
preset="" mode=""
if [ "$1" = --keyboard ] || [ "$1" = --voices ]; then
  mode=${1#--} preset=$2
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
# A loaded JACK server now and then refuses a new client: jack_lsp, jack_connect and jack_rec then fail
# (jack_rec hangs), and jalv crashes. Each client is therefore asked again, and each step checks its result.
# Prints the JACK ports whose names match a pattern, once there are any; gives up early if the client
# that is to make them (a pid) has ended. jack_lsp's list is captured before it is searched (no grep -q
# on a pipe under pipefail).
wait_for_port() {
  local ports
  for _ in $(seq 100); do
    ports=$(jack_lsp 2>/dev/null || true)
    grep -x "$1" <<<"$ports" && return 0
    [ -z "${2:-}" ] || kill -0 "$2" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}
# Runs a command with its output into a file, in place of the shell it is called in (so that a client
# started in the background is its own pid).
client() {
  local out=$1
  shift
  exec "$@" >"$out" 2>&1
}
# launch VAR PORT COMMAND...: starts a JACK client in the background, its pid in VAR, until its port
# (a pattern) is there. jalv is started again only when JACK refused it: any other end is the plug-in's.
launch() {
  local var=$1 port=$2
  shift 2
  for _ in 1 2 3; do
    "$@" <&0 &
    printf -v "$var" %s $!
    wait_for_port "$port" "${!var}" >/dev/null && return 0
    stop "${!var}"
    [ "$var" != jalv ] || grep -q "Failed to connect to audio system" "$log" || break
  done
  echo "no JACK port $port" >&2
  return 1
}
connect() {
  local ports
  for _ in $(seq 50); do
    jack_connect "$1" "$2" >/dev/null 2>&1 || true
    ports=$(jack_lsp -c "$2" 2>/dev/null || true)
    grep -qx "   $1" <<<"$ports" && return 0
    sleep 0.2
  done
  echo "could not connect $1 to $2" >&2
  return 1
}

# jalv runs until its input ends: after the recording.
launch jalv 'harlox:audio_out_2' client "$log" env LV2_PATH="$lv2_folder" timeout 60 jalv -n harlox "$uri" \
  < <(sleep 2; [ -z "$preset" ] || echo "preset $preset"; echo controls; while [ ! -e "$scratch/done" ]; do sleep 0.2; done)

if [ -z "$preset" ]; then
  launch tone 'tone:.*' client /dev/null jack_metro -n tone -b 240 -f 330 -A 0.5 -D 200
else
  launch tone 'tone:.*' client /dev/null jack_metro -n tone -b 60 -f 220 -A 0.5 -D 900
fi
tone_port=$(wait_for_port 'tone:.*')
connect "$tone_port" harlox:audio_in_1
connect "$tone_port" harlox:audio_in_2
if [ "$mode" = keyboard ]; then
  launch keys 'keys:out' client /dev/null jack_midiseq keys 48000 0 69 47000
  connect keys:out harlox:in
fi
for _ in 1 2 3; do
  timeout 15 jack_rec -f "$scratch/out.wav" -d "$([ -z "$preset" ] && echo 2 || echo 4)" harlox:audio_out_1 harlox:audio_out_2 >/dev/null 2>&1 || true
  [ ! -s "$scratch/out.wav" ] || break
done
for _ in $(seq 20); do
  jack_lsp -l harlox:audio_out_1 >"$scratch/ports" 2>/dev/null && break
  sleep 0.2
done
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
  sung=$(python3 - "$scratch/out.wav" "$(dirname "$0")/.." "$mode" <<'EOT'
import struct, sys, wave
sys.path.insert(0, sys.argv[2])
import tone_power
w = wave.open(sys.argv[1])
rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
frames = w.readframes(w.getnframes())
samples = struct.unpack("<%d%s" % (len(frames) // width, "h" if width == 2 else "i"), frames)
x = [samples[c::channels] for c in range(channels)]
note = lambda midi: 440.0 * 2.0 ** ((midi - 69) / 12.0)
power = lambda start, f, c=0, n=4800: tone_power.power(x[c], start, n, f, rate)
window = 4800
if sys.argv[3] == "keyboard":
    # The held note against the dry tone and against the third above it that the key would give (C4).
    loud = lambda t: sum(power(t, f) for f in (220.0, 261.63, 440.0)) > 1e-6 * 2 ** (16 * width)
    sung = lambda t: all(power(t, 440.0) > 100 * power(t, f) for f in (220.0, 261.63))
else:
    # The choir over a held A3 in C major: the sixth below at L30, the third above at R30, the fifth
    # above at L60, the octave below at R60. In 0.2 s windows (to tell A2 from its neighbours), all
    # sounding: each voice its note, 10 dB over the notes a tone either side, louder by over 1 dB
    # in the channel its place names (the others' leakage blurs the law's 4.3 and 9.8 dB).
    window = 9600
    voices = ((48, -30), (60, 30), (64, -60), (45, 60))
    quiet = lambda t: sum(power(t, note(m), c, 2400) for m, _ in voices for c in (0, 1)) < 1e-6 * 2 ** (16 * width)
    loud = lambda t: not quiet(t) and not quiet(t + window - 2400)
    def placed(t, midi, pan):
        side = 0 if pan < 0 else 1
        there = power(t, note(midi), side, window)
        return (there > 10 * max(power(t, note(midi - 2), side, window), power(t, note(midi + 2), side, window))
                and there > 1.26 * power(t, note(midi), 1 - side, window))
    sung = lambda t: all(placed(t, m, p) for m, p in voices)
# Every 0.1 s with sound, from the second second on.
sounding = [t for t in range(rate, len(x[0]) - window, rate // 10) if loud(t)]
right = [t for t in sounding if sung(t)]
print("%d of %d" % (len(right), len(sounding)) if sounding else "none")
EOT
)
  echo "stretches of 0.1 s in which the voices sang as set: $sung"
  case "$sung" in
    none | "") echo "nothing sounded"; failed=$((failed + 1)) ;;
    *) read -r right _ all <<<"$sung"
       # The key is let go for 21 ms every second: a window over that may miss.
       if [ "$right" -gt 0 ] && [ "$right" -ge $((all * 3 / 4)) ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi ;;
  esac
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
