#!/usr/bin/env python3
"""Harlox and Harlox Key in a real DAW: Ardour 7, headless.

Usage: ardour_test.py <Harlox|HarloxKey> <LV2|VST3> <folder holding the product's .lv2 or .vst3> <work folder> <harlox-render> [--keyboard]

A session made with ardour7-lua holds a stereo track with a generated file (the same in both
channels, as a mono vocal on a stereo track) and the plug-in on it; one snapshot per variant, each
exported with ardour7-export. Checked on the exports, for both: the latency compensation (mix 0
nulls against the file) and identical channels. Harlox (a 220 Hz sawtooth): the voices' pitches,
Ardour's deactivation (the file again), and where an automated level and an automated interval
change land. Harlox Key (a sine melody in D Dorian): each voice's note in the key from each note's
start on, where it takes over from the one before within 10 ms of the start, not ahead of it more
than 25 ms before; and where an automated key change is heard: one latency after its point, as
Ardour hands automation to a plug-in (the renderer gives the latency).

With --keyboard (Harlox Key), a MIDI track beside the vocal track plays a line of held notes into
Harlox Key's MIDI input through a side-chain of the plug-in (as a user routes it in Ardour), over a
held sung A3 in MIDI Notes: the high voice sings each held note, and takes over from the one before
one latency after the MIDI track plays it (Ardour hands a side-chain's MIDI over that late), or where
the MIDI track plays it with the keys moved that much ahead, in the latency-compensated export.
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import screen  # noqa: E402
import tone_power  # noqa: E402
from screen import check, summary  # noqa: E402

product, plugin_format = sys.argv[1], sys.argv[2]
plugin_folder, work, renderer = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4]), sys.argv[5]
keyboard = sys.argv[6:] == ["--keyboard"]
assert product in ("Harlox", "HarloxKey") and plugin_format in ("LV2", "VST3") and (product == "HarloxKey" or not keyboard), __doc__
RATE = 48000
LENGTH = 4 * RATE
SESSION = "harlox"

# What a host sees of each product: its shown name, LV2 URI, and its parameters by name, with their
# symbols and ranges (a choice's range is its indices).
PRODUCTS = {
    "Harlox": ("Harlox", "https://zu-audio.com/plugins/harlox", [
        ("Low Interval", "loInterval", 0, 11), ("Low Vol", "loVol", -60, 12), ("High Interval", "hiInterval", 0, 11),
        ("High Vol", "hiVol", -60, 12), ("Input", "input", -24, 24), ("Mix", "mix", 0, 100),
        ("Output", "output", -24, 24)]),
    "HarloxKey": ("Harlox Key", "https://zu-audio.com/plugins/harlox-key", [
        ("Key", "key", 0, 11), ("Scale", "scale", 0, 4), ("Low Step", "loStep", 0, 6), ("Low Vol", "loVol", -60, 12),
        ("High Step", "hiStep", 0, 6), ("High Vol", "hiVol", -60, 12), ("Input", "input", -24, 24),
        ("Mix", "mix", 0, 100), ("Output", "output", -24, 24), ("Voice 3 Step", "v3Step", 0, 15),
        ("Voice 3 Vol", "v3Vol", -60, 12), ("Voice 4 Step", "v4Step", 0, 15), ("Voice 4 Vol", "v4Vol", -60, 12),
        ("Low Pan", "loPan", -100, 100), ("High Pan", "hiPan", -100, 100), ("Voice 3 Pan", "v3Pan", -100, 100),
        ("Voice 4 Pan", "v4Pan", -100, 100), ("Low Formant", "loFormant", -12, 12),
        ("High Formant", "hiFormant", -12, 12), ("Voice 3 Formant", "v3Formant", -12, 12),
        ("Voice 4 Formant", "v4Formant", -12, 12), ("Humanize", "humanize", 0, 100), ("Harmony", "harmony", 0, 2),
        ("Latch", "latch", 0, 1)]),
}
NAME, URI, PARAMETERS = PRODUCTS[product]
RANGES = {symbol: (low, high) for _, symbol, low, high in PARAMETERS}
LEVEL_AT, INTERVAL_AT = int(1.5 * RATE), int(2.5 * RATE)  # automation points, in samples
# Harlox Key's key from D to C in the middle of the held G4: the third above it from B4 to Bb4.
KEY_AT = int(1.875 * RATE)
SUPERCLOCK_PER_SAMPLE = 282240000 // RATE
# JUCE's VST3 wrapper applies a parameter change at the start of the host block that holds it, so a
# VST3's automation may act up to one of Ardour's blocks early; the LV2's is measured at its sample.
EARLY = 1024 if plugin_format == "VST3" else 0
# Harlox Key has a MIDI input: Ardour then hands it a key change up to one of its blocks later, in
# both formats (measured: +19.7 ms beyond the latency, where without the MIDI input the LV2 took it
# at its point and the VST3 8.3 ms early).
LATE = 1024 if product == "HarloxKey" else 0
# Harlox starts every change, level or interval, 40 ms after the block that sets it in the output.
START = int(0.04 * RATE)
FADE = int(0.02 * RATE)

shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
# Ardour's settings and plug-in cache of its own, so that the machine's play no part.
env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_CACHE_HOME=os.path.join(work, "cache"))
if plugin_format == "LV2":
    env["LV2_PATH"] = plugin_folder
else:
    # The Lua session tool does not scan VST3 bundles: Ardour's own scanner fills the cache first. A
    # fresh copy, so that no cache entry newer than the bundle makes the scanner pass it over.
    bundles = os.path.join(work, "vst3")
    bundle = product + ".vst3"
    shutil.copytree(os.path.join(plugin_folder, bundle), os.path.join(bundles, bundle), symlinks=True)
    env["VST3_PATH"] = bundles
    scanner = subprocess.run(["/usr/lib/ardour7/ardour-vst3-scanner", "-f", os.path.join(bundles, bundle)],
                             env=dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7"), capture_output=True, text=True,
                             timeout=60)
    check("Found Plugin: " + NAME in scanner.stdout + scanner.stderr, "Ardour's VST3 scanner finds " + NAME)


def write_wav(path, channels):
    """32-bit float WAV."""
    frames = len(channels[0])
    data = bytearray()
    for i in range(frames):
        for c in channels:
            data += struct.pack("<f", c[i])
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, len(channels), RATE, RATE * 4 * len(channels),
                                      4 * len(channels), 32))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    """Channels of a 32-bit float WAV, whatever chunks come before its data."""
    with open(path, "rb") as f:
        blob = f.read()
    pos, channels, fmt = 12, 0, 0
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt, channels = struct.unpack("<HH", body[:4])
            bits = struct.unpack("<H", body[14:16])[0]
            assert fmt in (3, 0xFFFE) and bits == 32, "not a float WAV: %s" % path
        elif tag == b"data":
            values = struct.unpack("<%df" % (len(body) // 4), body)
            return [list(values[c::channels]) for c in range(channels)]
        pos += 8 + size + (size & 1)
    raise RuntimeError("no data in " + path)


def sawtooth(frequency, length, amplitude):
    """Band-limited: harmonics up to 5 kHz."""
    out = [0.0] * length
    for h in range(1, int(5000 / frequency) + 1):
        w, a = 2.0 * math.pi * frequency * h / RATE, amplitude * 2.0 / math.pi / h * (-1) ** (h + 1)
        for i in range(length):
            out[i] += a * math.sin(w * i)
    return [float(struct.unpack("<f", struct.pack("<f", x))[0]) for x in out]


def power(x, start, n, frequency):
    return tone_power.power(x, start, n, frequency, RATE)


def handover(x, start, end, step, n, old_frequency, new_frequency):
    """Where one tone hands over to another: the first window centre (start ... end, every step) at which
    the new tone's amplitude is above the old's, the one from which it stays so, and the handover's
    centre, where the new tone's power before it equals the old tone's after it (None where there is
    none), in Hann-weighted windows of n samples. Both tones are fitted together by least squares, so
    neither leaks into the other's measure where the window is too short to resolve them."""
    first, last_old, powers = None, start - step, []
    for centre in range(start, end + 1, step):
        a = centre - n // 2
        gram = [[0.0] * 5 for _ in range(4)]
        for i in range(n):
            weight = 0.5 - 0.5 * math.cos(2.0 * math.pi * (i + 0.5) / n)
            basis = []
            for f in (old_frequency, new_frequency):
                phase = 2.0 * math.pi * f * (a + i) / RATE
                basis += [math.cos(phase), math.sin(phase)]
            for r in range(4):
                wb = weight * basis[r]
                row = gram[r]
                for c in range(4):
                    row[c] += wb * basis[c]
                row[4] += wb * x[a + i]
        for pivot in range(4):
            for r in range(4):
                if r != pivot:
                    factor = gram[r][pivot] / gram[pivot][pivot]
                    for c in range(pivot, 5):
                        gram[r][c] -= factor * gram[pivot][c]
        old, new = ((gram[k][4] / gram[k][k]) ** 2 + (gram[k + 1][4] / gram[k + 1][k + 1]) ** 2 for k in (0, 2))
        powers.append((centre, old, new))
        if new > old:
            first = centre if first is None else first
        else:
            last_old = centre
    middle, new_before, old_after = None, 0.0, sum(old for _, old, _ in powers)
    for centre, old, new in powers:
        if new_before + new >= old_after - old:
            gap_before, gap_after = old_after - new_before, new_before + new - (old_after - old)
            middle = centre - step / 2 + step * (gap_before / (gap_before + gap_after) if gap_before + gap_after > 0 else 0.5)
            break
        new_before, old_after = new_before + new, old_after - old
    return first, (last_old + step if last_old + step <= end else None), middle


def ratio(semitones):
    return 2.0 ** (semitones / 12.0)


def sine_melody(notes, length):
    """Sine notes (MIDI note, start and end in seconds) joined phase-continuously, silence around them."""
    out, phase = [0.0] * length, 0.0
    for i in range(length):
        for note, start, end in notes:
            if start * RATE <= i < end * RATE:
                phase += 2.0 * math.pi * 440.0 * ratio(note - 69) / RATE
                out[i] = float(struct.unpack("<f", struct.pack("<f", 0.4 * math.sin(phase)))[0])
    return out


# D4 F4 A4 G4 E4 C5 B4 D4; the third above each in D Dorian (D E F G A B C), and the sixth below.
MELODY = [(62, 0.3, 0.75), (65, 0.75, 1.2), (69, 1.2, 1.65), (67, 1.65, 2.1), (64, 2.1, 2.55), (72, 2.55, 3.0),
          (71, 3.0, 3.45), (62, 3.45, 3.9)]
THIRD = [65, 69, 72, 71, 67, 76, 74, 65]
SIXTH_BELOW = [n - 12 for n in THIRD]

# The plug-in's latency at the session's rate, as the renderer reports it for a moment of silence.
silence = os.path.join(work, "silence.wav")
write_wav(silence, [[0.0] * (RATE // 10)] * 2)
rendered = subprocess.run([renderer, silence, os.path.join(work, "silence-out.wav")] + (["--key", "D"] if product == "HarloxKey" else []),
                          capture_output=True, text=True, timeout=60)
latency = int(re.search(r"latency (\d+) samples", rendered.stderr).group(1))

# Harlox Key's snapshots of one voice placed at one side: the channel it is in, and the voice.
PLACED = {"voice3": (0, "voice 3 at L100"), "voice4": (1, "voice 4 at R100")} if product == "HarloxKey" and not keyboard else {}

# The keyboard's line over a held A3, each note within the octave above it where the high voice
# sings: (MIDI note, seconds held), played from the start; the sung note, start and end in seconds.
# Steps of two and three semitones: larger changes of a voice's shift on a held sung note land up to
# 15 ms early offline too (docs/harmony-from-the-keyboard.md).
KEYBOARD = [(60, 1.0), (62, 0.75), (65, 0.75), (63, 0.75), (66, 0.65)]
HELD = (57, 0.3, 3.9)
TICKS_PER_BEAT, SAMPLES_PER_BEAT = 1920, RATE // 2  # Ardour's beat time, at its default 120 bpm

# Each product's file and, in Lua, the snapshots made from it, in order.
if product == "Harlox":
    source = sawtooth(220.0, LENGTH, 0.25)
    snapshots = ("mix0", "wet", "deactivated", "automated")
    variants = """
set ({ loInterval = 11, loVol = 0, hiInterval = 6, hiVol = 0, input = 0, mix = 0, output = 0 })
snapshot ("mix0")
set ({ mix = 100 })
snapshot ("wet")
p:deactivate ()
settle ()
snapshot ("deactivated")
p:activate ()
set ({ loVol = -60, hiVol = -60, hiInterval = 6 })
snapshot ("automated")
"""
elif keyboard:
    source = sine_melody([HELD], LENGTH)
    snapshots = ("mix0", "keyboard", "ahead")
    variants = """
set ({ harmony = 1, loVol = 0, hiVol = 0, input = 0, mix = 0, output = 0, loPan = 0, hiPan = 0 })
snapshot ("mix0")
set ({ mix = 100 })
snapshot ("keyboard")
snapshot ("ahead")
"""
else:
    source = sine_melody(MELODY, LENGTH)
    snapshots = ("mix0", "high", "low", "keychange", "voice3", "voice4")
    variants = """
set ({ key = 2, scale = 3, loStep = 4, loVol = -60, hiStep = 1, hiVol = 0, input = 0, mix = 0, output = 0, loPan = 0, hiPan = 0 })
snapshot ("mix0")
set ({ mix = 100 })
snapshot ("high")
set ({ loVol = 0, hiVol = -60 })
snapshot ("low")
set ({ loVol = -60, hiVol = 0 })
snapshot ("keychange")
set ({ hiVol = -60, loPan = -100, hiPan = -100, v3Step = 10, v3Pan = -100 })
snapshot ("voice3")
set ({ loPan = 100, hiPan = 100, v3Step = 0, v4Step = 3, v4Pan = 100 })
snapshot ("voice4")
"""

# A MIDI track whose output feeds Harlox Key's MIDI input: a side-chain input of the plug-in with one
# MIDI port (Route:add_sidechain gives it an audio port, which the plug-in has no pin for), mapped to
# the plug-in's MIDI pin (Ardour leaves a side-chain's ports unmapped).
KEYBOARD_LUA = """
local keys = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                               true, ARDOUR.PluginInfo (), nil, nil, 1, "keys", ARDOUR.PresentationInfo.max_order,
                               ARDOUR.TrackMode.Normal, true):front ()
assert (track:add_sidechain (p), "no side-chain")
local insert = p:to_plugininsert ()
local sidechain = insert:sidechain_input ()
assert (sidechain:add_port ("", nil, ARDOUR.DataType ("midi")) == 0 and sidechain:remove_port (sidechain:audio (0), nil) == 0)
local map = insert:input_map (0)
map:set (ARDOUR.DataType ("midi"), 0, 0)
insert:set_input_map (0, map)
keys:output ():disconnect_all (nil)
assert (keys:output ():nth (0):connect (sidechain:midi (0):name ()) == 0, "the MIDI track is not connected")
"""

# The session: made by Ardour's own Lua session tool, one snapshot per variant.
lua = r"""
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session ("%(dir)s", "%(name)s", %(rate)d)
local track = s:new_audio_track (2, 2, nil, 1, "voice", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local p = ARDOUR.LuaAPI.new_plugin (s, "%(plugin)s", ARDOUR.PluginType.%(format)s, "")
assert (not p:isnil (), "%(shown)s not found")
track:add_processor_by_index (p, 0, nil, true)
%(keyboard)s
-- The parameters by symbol: an LV2's are properties named after its URI; a VST3's are plug-in
-- parameters named as the plug-in names them, with values from 0 to 1.
local names = { %(names)s }
local ranges = { %(ranges)s }
local controls = {}
local ids = io.open ("%(ids)s", "w")
local automatable = p:to_automatable ()
for param in automatable:all_automatable_params ():iter () do
  local c = automatable:automation_control (param, false)
  local symbol = names[c:name ()] or c:name ():match ("^property%%-.*:(%%w+)$")
  if symbol then
    controls[symbol] = c
    ids:write (symbol .. " " .. (param:type () == 8 and c:name () or ("parameter-" .. param:id ())) .. "\n")
  end
end
ids:close ()
function plugin_value (symbol, value)
  if "%(format)s" == "LV2" then return value end
  return (value - ranges[symbol][1]) / (ranges[symbol][2] - ranges[symbol][1])
end
-- The values reach the plug-in with its next cycles, and its saved state must hold them: on a loaded
-- machine 300 ms was sometimes too short, and the export then played the values before.
function settle () ARDOUR.LuaAPI.usleep (1000000) end
function set (values)
  for symbol, value in pairs (values) do
    controls[symbol]:set_value (plugin_value (symbol, value), PBD.GroupControlDisposition.NoGroup)
  end
  settle ()
end
function snapshot (name) s:save_state (name, false, false, false, false, false) end
%(variants)s
close_session ()
""" % {"dir": os.path.join(work, SESSION), "name": SESSION, "rate": RATE, "format": plugin_format,
       "plugin": URI if plugin_format == "LV2" else NAME, "shown": NAME, "ids": os.path.join(work, "automation-ids.txt"),
       "names": ", ".join('["%s"] = "%s"' % (name, symbol) for name, symbol, _, _ in PARAMETERS),
       "ranges": ", ".join("%s = { %d, %d }" % (symbol, low, high) for _, symbol, low, high in PARAMETERS),
       "variants": variants, "keyboard": KEYBOARD_LUA if keyboard else ""}
with open(os.path.join(work, "session.lua"), "w") as f:
    f.write(lua)
made = subprocess.run(["ardour7-lua", os.path.join(work, "session.lua")], env=env, capture_output=True, text=True,
                      timeout=120)
check(made.returncode == 0 and os.path.exists(os.path.join(work, SESSION, snapshots[-1] + ".ardour")),
      "ardour7-lua makes the session and its snapshots" + ("" if made.returncode == 0 else ": " + made.stdout[-1500:]))

# What an import would write: the file in the session's audio folder, a source per channel, a
# region with no fades on the track's playlist, and the session range. Times are Ardour 7's: "a" and
# superclock ticks, a length as "distance@position".
audio = os.path.join(work, SESSION, "interchange", SESSION, "audiofiles")
os.makedirs(audio, exist_ok=True)
write_wav(os.path.join(audio, "source.wav"), [source, source])
# The keys' file for each snapshot, and how much earlier than the line it plays it: Ardour hands a
# side-chain's MIDI to a plug-in one plug-in latency after the audio it belongs with (measured with
# a Lua DSP probe that reports a latency: every note-on one latency late, from a direct connection
# and from a send alike), so "ahead" plays the keys that much earlier, as a user moves them.
LEAD = {"keyboard": 0, "ahead": latency}
if keyboard:
    midi = os.path.join(work, SESSION, "interchange", SESSION, "midifiles")
    os.makedirs(midi, exist_ok=True)
    for snapshot, lead in LEAD.items():
        held = [(KEYBOARD[0][0], KEYBOARD[0][1] - lead / RATE)] + KEYBOARD[1:]
        subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "write_chords.py"),
                        os.path.join(midi, snapshot + ".mid")] + ["%d:%.6f" % note for note in held], check=True)


def add_region(xml, snapshot):
    sources = ('<Sources>\n' + ''.join(
        '    <Source id="%d" name="source.wav" type="audio" flags="" origin="source.wav" gain="1" channel="%d"/>\n'
        % (90001 + c, c) for c in range(2)) + '  </Sources>')
    region = ('<Region id="%%d" name="source" muted="0" opaque="1" locked="0" video-locked="0" automatic="0" '
              'whole-file="%%d" import="0" external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" '
              'position-locked="0" valid-transients="0" start="a0" length="a%d@a0" position="a0" sync-position="a0" '
              'ancestral-start="a0" ancestral-length="a0@a0" stretch="1" shift="1" layering-index="0" envelope-active="0" '
              'default-fade-in="0" default-fade-out="0" fade-in-active="0" fade-out-active="0" scale-amplitude="1" '
              'type="audio" first-edit="nothing" source-0="90001" source-1="90002" master-source-0="90001" '
              'master-source-1="90002" channels="2"/>' % (LENGTH * SUPERCLOCK_PER_SAMPLE))
    regions = [region % (90010, 1)]
    if keyboard:
        # The keys' file as a MIDI source and a region over the whole session on the MIDI track, in beat time.
        name = (snapshot if snapshot in LEAD else "keyboard") + ".mid"
        sources = sources.replace("  </Sources>", '    <Source id="90003" name="%s" type="midi" flags="" origin="%s"/>\n  </Sources>' % (name, name))
        midi_region = ('<Region id="%%d" name="keys" muted="0" opaque="1" locked="0" video-locked="0" automatic="0" whole-file="%%d" '
                       'import="0" external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" position-locked="0" '
                       'valid-transients="0" start="b0" length="b%d@b0" position="b0" sync-position="b0" ancestral-start="b0" '
                       'ancestral-length="b0@b0" stretch="1" shift="1" layering-index="0" type="midi" first-edit="nothing" '
                       'source-0="90003" master-source-0="90003" channels="1"/>' % (LENGTH * TICKS_PER_BEAT // SAMPLES_PER_BEAT))
        regions.append(midi_region % (90012, 1))
        xml, found = re.subn(r'(<Playlist id="\d+" name="keys" type="midi"[^/>]*)/>',
                             lambda m: m.group(1) + ">\n      " + midi_region % (90013, 0) + "\n    </Playlist>", xml, count=1)
        assert found == 1, "no playlist for the MIDI track"
    xml = xml.replace("<Sources/>", sources, 1)
    xml = xml.replace("<Regions/>", "<Regions>\n    " + "\n    ".join(regions) + "\n  </Regions>", 1)
    xml, found = re.subn(r'(<Playlist id="\d+" name="voice" type="audio"[^/>]*)/>',
                         lambda m: m.group(1) + ">\n      " + region % (90011, 0) + "\n    </Playlist>", xml, count=1)
    assert found == 1, "no playlist for the track"
    xml = xml.replace("<Locations/>", '<Locations>\n    <Location id="90020" name="session" start="a0" end="a%d" '
                      'flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>\n  </Locations>'
                      % (LENGTH * SUPERCLOCK_PER_SAMPLE), 1)
    return xml.replace('session-range-is-free="1"', 'session-range-is-free="0"')


automation_ids = dict(line.split(" ", 1) for line in open(os.path.join(work, "automation-ids.txt")).read().splitlines())


def step(xml, symbol, old, new, at):
    """A true step of one Harlox parameter at a sample, played back."""
    if plugin_format == "VST3":
        low, high = RANGES[symbol]
        old, new = (old - low) / (high - low), (new - low) / (high - low)
    events = "a0 %.9g\na%d %.9g\na%d %.9g\n" % (old, (at - 1) * SUPERCLOCK_PER_SAMPLE, old, at * SUPERCLOCK_PER_SAMPLE, new)
    name = automation_ids[symbol]
    pattern = r'<AutomationList automation-id="%s" id="(\d+)"[^/>]*/>' % re.escape(name)
    replacement = (r'<AutomationList automation-id="%s" id="\1" interpolation-style="Discrete" '
                   r'time-domain="AudioTime" state="Play">' % name + "\n<events>" + events + "</events>\n"
                   "</AutomationList>")
    xml, found = re.subn(pattern, replacement, xml, count=1)
    assert found == 1, "no automation list for " + symbol
    return xml


for snapshot in snapshots:
    path = os.path.join(work, SESSION, snapshot + ".ardour")
    with open(path) as f:
        xml = add_region(f.read(), snapshot)
    if snapshot == "keychange":
        xml = step(xml, "key", 2.0, 0.0, KEY_AT)
    if snapshot == "automated":
        xml = step(xml, "hiVol", -60.0, 0.0, LEVEL_AT)
        xml = step(xml, "hiInterval", 6.0, 3.0, INTERVAL_AT)
    with open(path, "w") as f:
        f.write(xml)


def export(snapshot, run):
    """ardour7-export now and then stalls at "Writing": a time limit and up to three tries, each on a
    fresh copy of the session, so that nothing a stalled export left behind is loaded by the next."""
    out = os.path.join(work, "%s-%d.wav" % (snapshot, run))
    for attempt in range(3):
        session = os.path.join(work, "export-%s-%d-%d" % (snapshot, run, attempt), SESSION)
        shutil.copytree(os.path.join(work, SESSION), session)
        exporter = subprocess.Popen(["ardour7-export", "-b", "float", "-s", str(RATE), "-o", out, session, snapshot],
                                    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            exporter.wait(timeout=45)
        except subprocess.TimeoutExpired:
            os.killpg(exporter.pid, 9)
            exporter.wait()
            if os.path.exists(out):
                os.remove(out)
            continue
        if os.path.exists(out):
            return read_wav(out)
    return None


def check_exports():
    for snapshot in ("mix0", "deactivated"):
        if snapshot not in exports:
            continue
        out = exports[snapshot]
        differing = [i for i in range(LENGTH - 1) for c in range(2) if out[c][i] != source[i]]
        check(not differing, "%s: Ardour compensates the latency, the export is the file itself, sample for sample%s"
              % (snapshot, "" if not differing else " (first difference at sample %d)" % differing[0]))
    for snapshot, out in exports.items():
        if snapshot not in PLACED:
            check(out[0] == out[1], "%s: a mono source on a stereo track gives identical channels" % snapshot)


def strongest(x, start, n, candidates):
    """Which of some candidate frequencies is strongest, and how far (in cents) its true peak lies from it."""
    best = max(candidates, key=lambda f: power(x, start, n, f))
    offset = max(range(-60, 61, 2), key=lambda c: power(x, start, n, best * 2.0 ** (c / 1200.0)))
    return best, offset


def check_harlox():
    wet = exports["wet"]
    # The low voice's fundamental, 110 Hz, lies below everything the high voice has.
    low = [220.0 * ratio(-s) for s in range(1, 13)]
    found, cents = strongest(wet[0], RATE, RATE // 2, low)
    check(found == low[11] and abs(cents) <= 10,
          "wet: the low voice sounds an octave down, in tune (strongest %.1f Hz, %+d cents)" % (found, cents))

    # The high voice alone: its level steps up at LEVEL_AT, its interval moves from P5 to M3 at INTERVAL_AT.
    auto = exports["automated"][0]
    block = RATE // 200  # 5 ms
    levels = [math.sqrt(sum(x * x for x in auto[i:i + block]) / block) for i in range(0, LENGTH - block, block)]
    loud = max(levels[LEVEL_AT // block + 20:LEVEL_AT // block + 60])
    level_lands = next(i * block for i, v in enumerate(levels) if v > 0.1 * loud)  # the 20 ms ramp under way
    check(-EARLY - block <= level_lands - LEVEL_AT - START <= block,
          "the automated level's ramp starts 40 ms after its point (at %+.1f ms)" % (1000.0 * (level_lands - LEVEL_AT) / RATE))

    high = [220.0 * ratio(s) for s in range(1, 13)]
    for name, start, expected in (("P5 before the change", (LEVEL_AT + INTERVAL_AT) // 2 - RATE // 4, 7),
                                  ("M3 after it", INTERVAL_AT + RATE // 5, 4)):
        found, cents = strongest(auto, start, RATE // 2, high)
        check(found == high[expected - 1] and abs(cents) <= 10,
              "automated: the high voice alone plays %s, in tune (strongest %.1f Hz, %+d cents)" % (name, found, cents))

    hop, n = RATE // 400, RATE // 25  # 2.5 ms steps, 40 ms windows
    first_new = None
    for start in range(INTERVAL_AT - 4 * n, INTERVAL_AT + 4 * n, hop):
        old, new = power(auto, start, n, 220.0 * ratio(7)), power(auto, start, n, 220.0 * ratio(4))
        if new > old and first_new is None:
            first_new = start + n // 2  # the window's centre
    lands = None if first_new is None else first_new - INTERVAL_AT
    check(lands is not None and -EARLY - RATE // 100 <= lands - (START + FADE // 2) <= RATE // 100,
          "the automated interval change's cross-fade starts where a level's ramp does, its middle 50 ms after its point (at %s)"
          % ("never" if lands is None else "%+.1f ms" % (1000.0 * lands / RATE)))


def check_key():
    window, hop = RATE // 25, RATE // 100  # 40 ms every 10 ms
    short = RATE // 50  # 20 ms, every 1 ms, around each start
    # The third and fourth voice alone, each at one side with every voice there (the others at -60 dB):
    # absent from the other channel.
    for snapshot, (channel, voice) in PLACED.items():
        near, far = (math.sqrt(sum(x * x for x in exports[snapshot][c][RATE // 2:3 * RATE]) + 1e-30) for c in (channel, 1 - channel))
        check(20.0 * math.log10(far / near) < -60.0, "%s: %s is absent from the %s channel (%.1f dB)"
              % (snapshot, voice, ("left", "right")[1 - channel], 20.0 * math.log10(far / near)))
    for snapshot, voice, expected, channel in (("high", "the high voice, a third above", THIRD, 0),
                                               ("low", "the low voice, a sixth below", SIXTH_BELOW, 0),
                                               ("voice3", "voice 3 at L100, a third above", THIRD, 0),
                                               ("voice4", "voice 4 at R100, a sixth below", SIXTH_BELOW, 1)):
        out = exports[snapshot][channel]
        frames = right = 0
        late = []
        for n, (note, start, end) in enumerate(MELODY):
            frequency = 440.0 * ratio(expected[n] - 69)
            # From 40 ms after the start to the end: the expected note, not one of its neighbours.
            candidates = [440.0 * ratio(expected[n] - 69 + d) for d in range(-2, 3)]
            for at in range(int((start + 0.04) * RATE), int(end * RATE) - window + 1, hop):
                frames += 1
                right += max(candidates, key=lambda f: power(out, at, window, f)) == frequency
            # Where the note takes over from the one before: the handover's centre, as a cross-fade is
            # heard to change at its middle; the new note not ahead at all much earlier and the old gone
            # for good soon after (R3 spreads a jump of the sung note over its window). After the rest:
            # where it reaches half its amplitude.
            first = int(start * RATE)
            if n:
                ahead, gone, taken = handover(out, first - RATE // 20, first + RATE // 20, RATE // 1000, short,
                                              440.0 * ratio(expected[n - 1] - 69), frequency)
            else:
                steady = power(out, int((start + 0.1) * RATE), short, frequency)
                taken = next((centre for centre in range(first - RATE // 20, first + RATE // 20, RATE // 1000)
                              if power(out, centre - short // 2, short, frequency) > steady / 4), None)
                ahead = gone = taken
            if (taken is None or ahead is None or gone is None or abs(taken - first) > RATE // 100
                    or abs(ahead - first) > RATE // 40 or abs(gone - first) > RATE // 50):
                late.append("note %d at %s" % (n + 1, "never" if taken is None else "%+.1f ms (ahead from %s, old gone at %s)"
                                               % (1000.0 * (taken - first) / RATE, "never" if ahead is None else "%+.1f ms" % (1000.0 * (ahead - first) / RATE),
                                                  "never" if gone is None else "%+.1f ms" % (1000.0 * (gone - first) / RATE))))
        check(frames > 300 and right >= 0.99 * frames,
              "%s: %s in D Dorian from 40 ms after each start (%d of %d frames)" % (snapshot, voice, right, frames))
        check(not late, "%s: each of its notes takes over within 10 ms of the sung note's start, not ahead 25 ms before"
              " and the old note gone 20 ms after%s" % (snapshot, "" if not late else " (" + ", ".join(late) + ")"))

    # Ardour hands a plug-in its automation as it plays the plug-in's output: one latency after the
    # point where it is drawn. Harlox Key applies a change at the input sample it comes with, so the
    # key change is heard one latency after its point in the compensated output (a VST3 takes it at
    # the start of the block that holds it, a plug-in with a MIDI input up to a block later): users
    # draw it that much ahead (README).
    out = exports["keychange"][0]
    _, _, taken = handover(out, KEY_AT + latency - RATE // 20, KEY_AT + latency + RATE // 20, RATE // 1000, RATE // 50,
                           440.0 * ratio(71 - 69), 440.0 * ratio(70 - 69))
    check(taken is not None and -EARLY - RATE // 100 <= taken - KEY_AT - latency <= LATE + RATE // 100,
          "keychange: the automated key change from D to C (the high voice from B4 to Bb4) is heard one latency (%.1f ms)"
          " after its point (at %s)" % (1000.0 * latency / RATE,
                                        "never" if taken is None else "%+.1f ms" % (1000.0 * (taken - KEY_AT) / RATE)))


def check_keyboard():
    """For each keys' file: the high voice on each held key from 40 ms after it is heard to 10 ms before
    the next, and where it takes over from the key before (the handover's centre), in ms from where
    the MIDI track plays it, moved by its lead, in the compensated output."""
    window, hop = RATE // 25, RATE // 100  # 40 ms every 10 ms
    for snapshot, lead in LEAD.items():
        out = exports[snapshot][0]
        # Handed over one latency late, a key is heard one latency after it is played; moved ahead by
        # that much, where it is played.
        heard = latency - lead
        frames = right = 0
        landed, tick = [], 0
        for n, (note, seconds) in enumerate(KEYBOARD):
            # Where write_chords.py puts each note: 480 ticks a beat.
            at = tick * SAMPLES_PER_BEAT // 480 + (lead if n else 0)
            tick += round(float("%.6f" % (seconds - (lead / RATE if n == 0 else 0))) * 960)
            # Up to the next key's (or the sung note's end's) 10 ms of leeway.
            end = min(tick * SAMPLES_PER_BEAT // 480 + lead + heard, int(HELD[2] * RATE)) - RATE // 100
            frequency = 440.0 * ratio(note - 69)
            candidates = [440.0 * ratio(note - 69 + d) for d in range(-2, 3)]
            for start in range(max(at + heard, int(HELD[1] * RATE)) + RATE // 25, end - window + 1, hop):
                frames += 1
                right += max(candidates, key=lambda f: power(out, start, window, f)) == frequency
            if n:
                _, _, taken = handover(out, at + heard - RATE // 20, at + heard + RATE // 20, RATE // 1000, RATE // 50,
                                       440.0 * ratio(KEYBOARD[n - 1][0] - 69), frequency)
                landed.append(None if taken is None else 1000.0 * (taken - at) / RATE)
        check(frames > 300 and right >= 0.99 * frames,
              "%s: the high voice sings each key the MIDI track holds, from 40 ms after it is heard (%d of %d frames)"
              % (snapshot, right, frames))
        check(all(ms is not None and abs(ms - 1000.0 * heard / RATE) <= 10.0 for ms in landed),
              "%s: each key%s takes over within 10 ms of %+.0f ms from its MIDI note (at %s)"
              % (snapshot, " played %.1f ms ahead" % (1000.0 * lead / RATE) if lead else "", 1000.0 * heard / RATE,
                 ", ".join("never" if ms is None else "%+.1f ms" % ms for ms in landed)))


# ardour7-export has also, once in many runs, written a whole file in which the automation had not
# been played (the interval at its default, the level step 1.5 s early, the channels apart). Every
# snapshot is exported and checked a second time, anew, when the first round fails: a fault of the
# plug-in fails both, and the first round's failures are printed either way.
checked_before, failed_before = len(screen.checked), len(screen.failures)
for run in range(2):
    exports = {snapshot: export(snapshot, run) for snapshot in snapshots}
    for snapshot, channels in exports.items():
        check(channels is not None and len(channels) == 2 and len(channels[0]) >= LENGTH - 1,
              "ardour7-export writes the %s snapshot" % snapshot)
    if any(e is None for e in exports.values()):
        sys.exit(summary())
    check_exports()
    check_harlox() if product == "Harlox" else check_keyboard() if keyboard else check_key()
    if len(screen.failures) == failed_before or run == 1:
        break
    print("the first round failed (%s); every snapshot is exported and checked again"
          % "; ".join(screen.failures[failed_before:]))
    del screen.checked[checked_before:]
    del screen.failures[failed_before:]
sys.exit(summary())
