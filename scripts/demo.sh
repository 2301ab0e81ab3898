#!/usr/bin/env bash
# The demo: builds Harlox, renders a built-in phrase through it at its default settings, and
# writes the input, the output and a spectrogram of both; then measures each voice's pitch.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$HARLOX_ROOT/scripts/setup.sh"
harlox_configure
harlox_build --target harlox-render Harlox_VST3 Harlox_LV2 Harlox_Standalone

render="$HARLOX_BUILD/tools/render/harlox-render"
out="$HARLOX_ROOT/demo-output"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# A short phrase of a bright, harmonically rich tone: G3 A3 B3 D4 G3, each note faded in and out.
notes=(196 220 246.94 293.66 196)
parts=()
for i in "${!notes[@]}"; do
  sox -q -V1 -n -r 44100 -c 1 -b 16 "$work/note$i.wav" synth 0.6 sawtooth "${notes[$i]}" lowpass 2500 fade 0.02 0.6 0.08 vol 0.3
  parts+=("$work/note$i.wav")
done
sox -q -V1 "${parts[@]}" "$out/input.wav"

echo "Rendering the phrase through Harlox at its default settings (low voice P8 down, high voice P5 up, mix 100 %):"
"$render" "$out/input.wav" "$out/output.wav" 2>&1 | tee "$work/summary.txt"
latency=$(sed -n 's/.*latency \([0-9]*\) samples.*/\1/p' "$work/summary.txt")

# Input on top, Harlox below: the dry line and the two voices an octave below and a fifth above it.
sox -q -V1 -M "$out/input.wav" "$out/output.wav" -b 16 "$work/both.wav"
sox -q -V1 "$work/both.wav" -n rate 8k spectrogram -x 1000 -y 257 -z 90 \
    -t "Harlox demo: input (top) and output (bottom), default settings" -c "" -o "$out/spectrogram.png"

# Each voice alone on a steady 220 Hz tone, measured.
sox -q -V1 -n -r 44100 -c 1 -b 16 "$work/tone.wav" synth 2 sine 220 vol 0.5
"$render" --hiVol -60 --bit-depth 16 "$work/tone.wav" "$work/low.wav" 2>/dev/null
"$render" --loVol -60 --bit-depth 16 "$work/tone.wav" "$work/high.wav" 2>/dev/null
low=$(python3 "$HARLOX_ROOT/scripts/measure_pitch.py" "$work/low.wav")
high=$(python3 "$HARLOX_ROOT/scripts/measure_pitch.py" "$work/high.wav")

python3 - "$low" "$high" <<'EOT'
import math, sys
low, high = map(float, sys.argv[1:])
for name, measured, expected in (("low voice (P8 down)", low, 110.0), ("high voice (P5 up)", high, 220.0 * 2 ** (7 / 12))):
    print("  %-20s %8.2f Hz (expected %.2f Hz, %+.1f cents)" % (name, measured, expected, 1200 * math.log2(measured / expected)))
EOT

cat <<EOT

Latency at 44.1 kHz: $latency samples, reported to hosts; the renderer compensates it.
Written:
  $out/input.wav
  $out/output.wav
  $out/spectrogram.png
EOT
