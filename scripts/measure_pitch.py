#!/usr/bin/env python3
"""Prints the fundamental of a 16-bit WAV file, from the median distance between zero crossings.

measure_pitch.py FILE [START_SECONDS [SECONDS]]: the stretch measured (default 0.5 s in, 1 s long)."""
import statistics
import struct
import sys
import wave


def pitch(path, skip_seconds=0.5, seconds=1.0):
    with wave.open(path, "rb") as f:
        rate, channels = f.getframerate(), f.getnchannels()
        f.readframes(int(skip_seconds * rate))
        frames = f.readframes(int(seconds * rate))
    samples = struct.unpack("<%dh" % (len(frames) // 2), frames)[::channels]
    crossings = [i - 1 + a / (a - b) for i, (a, b) in enumerate(zip(samples, samples[1:]), 1) if a < 0 <= b]
    periods = [b - a for a, b in zip(crossings, crossings[1:])]
    return rate / statistics.median(periods)


if __name__ == "__main__":
    print("%.2f" % pitch(sys.argv[1], *map(float, sys.argv[2:4])))
