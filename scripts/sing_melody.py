#!/usr/bin/env python3
"""Writes a sung-like melody as a 16-bit mono WAV, for the demo of harmony in key.

sing_melody.py OUT.wav RATE [--sine] NOTE:SECONDS ...
NOTE is a MIDI note number, or - for a rest (breath noise). Joined notes slide into each other over
40 ms; every note has a 5.5 Hz vibrato of +-30 cents. Without --sine the tone has vowel-like formants;
with it, the same pitches as a plain sine, for measuring."""
import math
import random
import struct
import sys
import wave

out, rate, args = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
sine = "--sine" in args
notes = [(None if n == "-" else int(n), float(s)) for n, s in (a.split(":") for a in args if a != "--sine")]
formants = ((700.0, 130.0), (1220.0, 150.0), (2600.0, 250.0))
random.seed(1)
samples, phase, t0, previous, noise = [], 0.0, 0.0, None, 0.0
for index, (note, seconds) in enumerate(notes):
    length = int(seconds * rate)
    if note is None:
        for _ in range(length):
            noise += 0.3 * (random.gauss(0.0, 1.0) - noise)
            samples.append(0.0 if sine else 0.03 * noise)
        previous, t0 = None, t0 + length / rate
        continue
    rest_after = index + 1 == len(notes) or notes[index + 1][0] is None
    for i in range(length):
        t = i / rate
        pitch = note
        if previous is not None and t < 0.04:
            pitch = previous + (note - previous) * t / 0.04
        pitch += 0.3 * math.sin(2 * math.pi * 5.5 * (t0 + t))
        f0 = 440.0 * 2 ** ((pitch - 69) / 12)
        phase += 2 * math.pi * f0 / rate
        if sine:
            y = 0.5 * math.sin(phase)
        else:
            y = 0.0
            k = 1
            while k * f0 < min(6000.0, 0.45 * rate):
                gain = 0.05 + sum(1.0 / (1.0 + ((k * f0 - c) / w) ** 2) for c, w in formants)
                y += gain / k * math.sin(k * phase)
                k += 1
            y *= 0.25
        envelope = min(1.0, (t / 0.01) if previous is None else 1.0, ((seconds - t) / 0.01) if rest_after else 1.0)
        samples.append(envelope * y)
    previous, t0 = note, t0 + length / rate

with wave.open(out, "wb") as f:
    f.setnchannels(1)
    f.setsampwidth(2)
    f.setframerate(rate)
    f.writeframes(struct.pack("<%dh" % len(samples), *(max(-32767, min(32767, int(v * 32767))) for v in samples)))
