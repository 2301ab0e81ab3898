#!/usr/bin/env bash
# The demo: builds Harlox, renders a built-in phrase through it with a harmony line (the intervals
# change with every note), writes the input, the output and a spectrogram of both, and measures
# each voice's pitch note by note; then harmonises a sung melody in a key and prints, note by note,
# the note sung, the harmony expected and each voice's measured pitch; then sings a phrase over
# chords played from a MIDI file and prints, chord by chord, each voice's measured pitch.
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

# Harmony in key: a sung melody in A minor; the high voice a third above it and the low voice a sixth
# below, in the key, through Harlox Key (harlox-render --key). The same melody as sines, for measuring.
melody=(57:0.45 60:0.4 64:0.4 62:0.35 60:0.4 59:0.5 -:0.3 55:0.45 57:0.8)
python3 "$HARLOX_ROOT/scripts/sing_melody.py" "$out/key-input.wav" 44100 "${melody[@]}"
python3 "$HARLOX_ROOT/scripts/sing_melody.py" "$work/key-sines.wav" 44100 --sine "${melody[@]}"
# A four-voice choir spread across the stereo field (low L30, high R30, voice 3 L60, voice 4 R60),
# humanized: the output is stereo, made from the mono melody on a stereo track.
key=(--key A --scale minor --low 6th --high 3rd --v3 5th-above --v4 octave-below --v3Vol -3 --v4Vol -3 --humanize 30)
sox -q -V1 "$out/key-input.wav" -c 2 "$work/key-input-stereo.wav"
echo
echo "Rendering a sung melody in A minor, harmonised in key by a four-voice choir (harlox-render ${key[*]}):"
"$render" "${key[@]}" --notes "$out/key-notes.txt" "$work/key-input-stereo.wav" "$out/key-output.wav"
sox -q -V1 "$out/key-output.wav" -c 1 "$work/key-output-mono.wav"
sox -q -V1 -M "$out/key-input.wav" "$work/key-output-mono.wav" -b 16 "$work/key-both.wav"
sox -q -V1 "$work/key-both.wav" -n rate 8k spectrogram -x 1000 -y 257 -z 90 \
    -t "Harlox demo: a melody in A minor (top), harmonised by four voices: 5th and 3rd above, 6th and octave below (bottom)" -c "" \
    -o "$out/key-spectrogram.png"
# Each voice alone, from the melody as sines, for measuring.
alone=(--loVol -60 --hiVol -60 --v3Vol -60 --v4Vol -60)
for voice in low:loVol high:hiVol v3:v3Vol v4:v4Vol; do
  "$render" "${key[@]}" "${alone[@]}" "--${voice#*:}" 0 --humanize 0 --bit-depth 16 "$work/key-sines.wav" \
      "$work/key-${voice%%:*}.wav" 2>/dev/null
done

echo
echo "Note by note: the note sung, the harmony notes expected in A minor, each voice measured over the note"
echo "(from 80 ms after its start to 50 ms before its end; the notes heard are in key-notes.txt):"
python3 - "$HARLOX_ROOT/scripts" "$out/key-notes.txt" "$work/key-high.wav" "$work/key-low.wav" "$work/key-v3.wav" \
    "$work/key-v4.wav" "${melody[@]}" <<'EOT'
import math, sys
sys.path.insert(0, sys.argv[1])
from measure_pitch import pitch
notes_file, high_wav, low_wav, v3_wav, v4_wav, melody = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], sys.argv[7:]
names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
name = lambda n: "%s%d" % (names[n % 12], n // 12 - 1)
hz = lambda n: 440.0 * 2 ** ((n - 69) / 12)
# The harmony of each note in A minor, as a musician writes it: a fifth and a third above, a sixth
# and an octave below.
fifth = {57: 64, 60: 67, 64: 71, 62: 69, 59: 65, 55: 62}
third = {57: 60, 60: 64, 64: 67, 62: 65, 59: 62, 55: 59}
sixth = {57: 48, 60: 52, 64: 55, 62: 53, 59: 50, 55: 47}
octave = {n: n - 12 for n in third}
heard = [l.split() for l in open(notes_file) if not l.startswith("#")]
print("  %-7s %-5s %-5s | %-9s %-26s | %-9s %-26s | %-9s %-26s | %-9s %-26s" % (
    "start", "sung", "heard", "voice 3", "measured", "high", "measured", "low", "measured", "voice 4", "measured"))
t, n = 0.0, 0
for item in melody:
    note, seconds = item.split(":")
    if note != "-":
        note = int(note)
        cells = []
        for expected, wav in ((fifth[note], v3_wav), (third[note], high_wav), (sixth[note], low_wav), (octave[note], v4_wav)):
            f = pitch(wav, t + 0.08, float(seconds) - 0.13)
            nearest = round(69 + 12 * math.log2(f / 440.0))
            cells.append("%-9s %7.2f Hz = %-4s %+5.1f c" % (name(expected), f, name(nearest), 1200 * math.log2(f / hz(nearest))))
        print("  %5.2f s %-5s %-5s | %s" % (t, name(note), heard[n][1] if n < len(heard) else "-", " | ".join(cells)))
        n += 1
    t += float(seconds)
EOT

# Harmony from a keyboard: a sung phrase over chords played from a MIDI file, some of them outside
# the key; the low voice sings the lower held note, the high voice the upper (--harmony "MIDI Notes").
phrase=(60:0.6 62:0.6 64:0.6 65:0.6 67:1.2)
chords=(52+67:0.6 54+69:0.6 55+70:0.6 57+72:0.6 59+74:1.2)
python3 "$HARLOX_ROOT/scripts/sing_melody.py" "$out/midi-input.wav" 44100 "${phrase[@]}"
python3 "$HARLOX_ROOT/scripts/sing_melody.py" "$work/midi-sines.wav" 44100 --sine "${phrase[@]}"
python3 "$HARLOX_ROOT/scripts/write_chords.py" "$out/midi-chords.mid" "${chords[@]}"
keyboard=(--key C --harmony "MIDI Notes" --midi "$out/midi-chords.mid")
echo
echo "Rendering a sung phrase over chords played from a MIDI file (harlox-render ${keyboard[*]}):"
"$render" "${keyboard[@]}" "$out/midi-input.wav" "$out/midi-output.wav"
"$render" "${keyboard[@]}" --hiVol -60 --bit-depth 16 "$work/midi-sines.wav" "$work/midi-low.wav" 2>/dev/null
"$render" "${keyboard[@]}" --loVol -60 --bit-depth 16 "$work/midi-sines.wav" "$work/midi-high.wav" 2>/dev/null
echo
echo "Chord by chord: the keys held, each voice measured over the chord (from 80 ms after it to 50 ms before its end):"
python3 - "$HARLOX_ROOT/scripts" "$work/midi-low.wav" "$work/midi-high.wav" "${chords[@]}" <<'EOT'
import math, sys
sys.path.insert(0, sys.argv[1])
from measure_pitch import pitch
low_wav, high_wav, chords = sys.argv[2], sys.argv[3], sys.argv[4:]
names = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
name = lambda n: "%s%d" % (names[n % 12], n // 12 - 1)
print("  %-7s %-9s | %-26s | %-26s" % ("start", "held", "low voice", "high voice"))
t = 0.0
for item in chords:
    notes, seconds = item.split(":")
    held = [int(n) for n in notes.split("+")]
    cells = []
    for wav in (low_wav, high_wav):
        f = pitch(wav, t + 0.08, float(seconds) - 0.13)
        nearest = round(69 + 12 * math.log2(f / 440.0))
        cells.append("%7.2f Hz = %-4s %+5.1f c" % (f, name(nearest), 1200 * math.log2(f / (440.0 * 2 ** ((nearest - 69) / 12)))))
    print("  %5.2f s %-9s | %s | %s" % (t, " ".join(name(n) for n in held), cells[0], cells[1]))
    t += float(seconds)
EOT

cat <<EOT

Latency at 44.1 kHz: $latency samples, reported to hosts; the renderer compensates it.
Written:
  $out/input.wav
  $out/harmony.txt (the harmony line, as harlox-render --automation reads it)
  $out/output.wav
  $out/spectrogram.png
  $out/key-input.wav, $out/key-output.wav, $out/key-spectrogram.png
  $out/key-notes.txt (the notes Harlox Key heard, with the intervals its voices took)
  $out/midi-input.wav, $out/midi-chords.mid, $out/midi-output.wav (harmony from a keyboard)
EOT
