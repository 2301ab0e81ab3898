#!/usr/bin/env bash
# The demo: builds Harlox, renders a built-in phrase through it with a harmony line (the intervals
# change with every note), writes the input, the output and a spectrogram of both, and measures
# each voice's pitch note by note.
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

# A short phrase of a bright, harmonically rich tone: G3 A3 B3 D4 G3, each note faded in and out,
# the last one held; and the same notes as plain sines for measuring.
notes=(196 220 246.94 293.66 196)
lengths=(0.6 0.6 0.6 0.6 1.2)
# The harmony line, one segment a note and the held note in two: when it starts, the note under it,
# and the high and the low voice's interval (index 0 = m2 ... 11 = P8).
names=(m2 M2 m3 M3 P4 TT P5 m6 M6 m7 M7 P8)
starts=(0 0.6 1.2 1.8 2.4 3.0)
under=(196 220 246.94 293.66 196 196)
high=(3 4 2 4 6 11)
low=(11 6 8 6 11 11)
parts=() sines=()
for i in "${!notes[@]}"; do
  sox -q -V1 -n -r 44100 -c 1 -b 16 "$work/note$i.wav" synth "${lengths[$i]}" sawtooth "${notes[$i]}" lowpass 2500 fade 0.02 "${lengths[$i]}" 0.08 vol 0.3
  sox -q -V1 -n -r 44100 -c 1 -b 16 "$work/sine$i.wav" synth "${lengths[$i]}" sine "${notes[$i]}" vol 0.5
  parts+=("$work/note$i.wav") sines+=("$work/sine$i.wav")
done
: > "$work/harmony.txt"
for i in "${!starts[@]}"; do
  echo "${starts[$i]} hiInterval ${names[${high[$i]}]}" >> "$work/harmony.txt"
  echo "${starts[$i]} loInterval ${names[${low[$i]}]}" >> "$work/harmony.txt"
done
sox -q -V1 "${parts[@]}" "$out/input.wav"
sox -q -V1 "${sines[@]}" "$work/sines.wav"
cp "$work/harmony.txt" "$out/harmony.txt"

echo "Rendering the phrase through Harlox with a harmony line (the intervals change with every note, mix 100 %):"
"$render" --automation "$out/harmony.txt" "$out/input.wav" "$out/output.wav" 2>&1 | tee "$work/summary.txt"
latency=$(sed -n 's/.*latency \([0-9]*\) samples.*/\1/p' "$work/summary.txt")

# Input on top, Harlox below: the dry line and the two voices moving with it.
sox -q -V1 -M "$out/input.wav" "$out/output.wav" -b 16 "$work/both.wav"
sox -q -V1 "$work/both.wav" -n rate 8k spectrogram -x 1000 -y 257 -z 90 \
    -t "Harlox demo: input (top) and output (bottom), a harmony line" -c "" -o "$out/spectrogram.png"

# Each voice alone on the sine phrase, measured in the middle of every note.
"$render" --automation "$out/harmony.txt" --hiVol -60 --bit-depth 16 "$work/sines.wav" "$work/low.wav" 2>/dev/null
"$render" --automation "$out/harmony.txt" --loVol -60 --bit-depth 16 "$work/sines.wav" "$work/high.wav" 2>/dev/null

echo
echo "Measured pitch of each voice, segment by segment (0.15 to 0.45 s into each):"
for i in "${!starts[@]}"; do
  start=$(python3 -c "print(${starts[$i]} + 0.15)")
  for voice in high low; do
    measured=$(python3 "$HARLOX_ROOT/scripts/measure_pitch.py" "$work/$voice.wav" "$start" 0.3)
    if [ "$voice" = high ]; then index=${high[$i]}; sign=1; else index=${low[$i]}; sign=-1; fi
    python3 - "${starts[$i]}" "$voice" "${names[$index]}" "${under[$i]}" "$((sign * (index + 1)))" "$measured" <<'EOT'
import math, sys
start, voice, name, f, semitones, measured = sys.argv[1:]
expected = float(f) * 2 ** (int(semitones) / 12)
print("  from %.1f s  %-4s voice %-3s %8.2f Hz (expected %7.2f Hz, %+.1f cents)" % (
    float(start), voice, name, float(measured), expected, 1200 * math.log2(float(measured) / expected)))
EOT
  done
done

cat <<EOT

Latency at 44.1 kHz: $latency samples, reported to hosts; the renderer compensates it.
Written:
  $out/input.wav
  $out/harmony.txt (the harmony line, as harlox-render --automation reads it)
  $out/output.wav
  $out/spectrogram.png
EOT
