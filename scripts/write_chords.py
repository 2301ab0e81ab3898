#!/usr/bin/env python3
"""Writes chords played one after the other as a Standard MIDI File, for the demo of harmony from a
keyboard.

write_chords.py OUT.mid NOTE[+NOTE...]:SECONDS ...
Each chord is held for its seconds, then let go as the next is played (120 bpm, 480 ticks a beat)."""
import struct
import sys

TICKS, SECONDS_PER_TICK = 480, 0.5 / 480


def varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


out, chords = sys.argv[1], [a.split(":") for a in sys.argv[2:]]
events, tick = [], 0
for notes, seconds in chords:
    pitches = [int(n) for n in notes.split("+")]
    end = tick + round(float(seconds) / SECONDS_PER_TICK)
    events += [(tick, 1, 0x90, p, 100) for p in pitches] + [(end, 0, 0x80, p, 0) for p in pitches]
    tick = end
track, last = b"", 0
for when, _, status, pitch, velocity in sorted(events):  # note-offs before note-ons at the same tick
    track += varlen(when - last) + bytes([status, pitch, velocity])
    last = when
track += b"\x00\xff\x2f\x00"
with open(out, "wb") as f:
    f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS) + b"MTrk" + struct.pack(">I", len(track)) + track)
