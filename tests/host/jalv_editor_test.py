#!/usr/bin/env python3
"""A product's built LV2 editor embedded in a real LV2 host, jalv.gtk3, under Xvfb.

Usage (through xvfb-run): jalv_editor_test.py <Harlox|HarloxKey> <folder holding its .lv2> <plug-in URI> <folder for screenshots>
Opens the editor ten times; the first time it checks the pixels (red ground, the orange knobs where
the product's layout puts them), drags one knob up and checks that its dot moved and that the
plug-in's value followed, read from the plug-in's parameter messages to the host (jalv --dump),
which also carry every parameter's value when the plug-in starts. Harlox Key is then fed an A3
(jack_metro) and its notes' read-out must show notes where it showed dashes.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
from screen import Screen, check, summary, xdotool  # noqa: E402

product, lv2_folder, uri, shots = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3], sys.argv[4]
os.makedirs(shots, exist_ok=True)

# Each product's layout (source/harlox/PluginEditor.cpp, source/harlox-key/KeyEditor.cpp): the
# editor's size, plain ground to look for, its knobs, the knob dragged with the parameter it moves
# and the value that parameter must pass, its values at start, and Harlox Key's notes' read-out (the
# row of the notes, three columns while voices 3 and 4 are Off).
PRODUCTS = {
    "Harlox": {
        "size": (600, 700),
        "ground": [(3, 300, 10, 300), (250, 480, 100, 100)],
        "knobs": {"Low Interval": (22, 132, 138, 138), "Low Volume": (182, 172, 63, 63),
                  "High Volume": (356, 172, 63, 63), "High Interval": (440, 132, 138, 138)},
        "drag": ("High Volume", "hiVol", 6.0),
        "defaults": (("loInterval", 11.0), ("loVol", 0.0), ("hiInterval", 6.0), ("hiVol", 0.0),
                     ("input", 0.0), ("mix", 100.0), ("output", 0.0)),
        "notes": None,
    },
    "HarloxKey": {
        "size": (960, 640),
        "ground": [(3, 300, 10, 300), (940, 190, 14, 290), (650, 490, 100, 30)],
        "knobs": {"Key": (686, 46, 80, 80), "Scale": (826, 46, 80, 80), "Low Step": (84, 214, 96, 96),
                  "High Step": (316, 214, 96, 96), "Voice 3 Step": (548, 214, 96, 96), "Voice 4 Step": (780, 214, 96, 96),
                  "Low Level": (32, 400, 56, 56), "High Pan": (336, 400, 56, 56), "Voice 3 Formant": (640, 400, 56, 56),
                  "Voice 4 Level": (728, 400, 56, 56), "Harmony": (56, 530, 56, 56), "Latch": (186, 530, 56, 56),
                  "Humanize": (296, 530, 56, 56)},
        "drag": ("High Step", "hiStep", 1.0),
        "defaults": (("key", 0.0), ("scale", 0.0), ("loStep", 4.0), ("loVol", 0.0), ("hiStep", 1.0),
                     ("hiVol", 0.0), ("input", 0.0), ("mix", 100.0), ("output", 0.0), ("v3Step", 0.0),
                     ("v3Vol", 0.0), ("v4Step", 0.0), ("v4Vol", 0.0), ("loPan", -30.0), ("hiPan", 30.0),
                     ("v3Pan", -60.0), ("v4Pan", 60.0), ("loFormant", 0.0), ("hiFormant", 0.0),
                     ("v3Formant", 0.0), ("v4Formant", 0.0), ("humanize", 0.0), ("harmony", 0.0), ("latch", 0.0)),
        "notes": (304, 50, 324, 44),
    },
}
layout = PRODUCTS[product]


def red(p):
    return p[0] > 170 and p[1] < 60 and p[2] < 50


def orange(p):
    return p[0] > 200 and 90 < p[1] < 140 and p[2] < 40


def white(p):
    return min(p) > 235


def grounded(s):
    return all(s.share(rect, red) > 0.98 for rect in layout["ground"])


def notes_shown(s):
    """White pixels in each of the notes' three columns: a dash, or a note's name."""
    x, y, w, h = layout["notes"]
    return [round(s.share((x + i * w // 3, y, w // 3, h), white) * (w // 3) * h) for i in range(3)]


def hear_a_note():
    """Feeds an A3 beeping every second to both inputs; the three columns must fill with more than a dash each."""
    dashes = notes_shown(screen.grab("jalv-notes-before"))
    metro = ["jack_metro", "-n", "tone", "-b", "60", "-f", "220", "-A", "0.5", "-D", "900"]
    tone = subprocess.Popen(metro, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # A loaded JACK server now and then refuses a new client: jack_metro or jack_connect is asked
        # again until jack_lsp lists both connections.
        inputs = ["harlox-editor:audio_in_1", "harlox-editor:audio_in_2"]
        for _ in range(50):
            if tone.poll() is not None:
                tone = subprocess.Popen(metro, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            inputs = [port for port in inputs if not connected("tone:60_bpm", port)]
            if not inputs:
                break
            for port in inputs:
                jack_client("jack_connect", "tone:60_bpm", port)
            time.sleep(0.2)
        for _ in range(20):
            shown = notes_shown(screen.grab("jalv-notes"))
            if all(n > 3 * d for n, d in zip(shown, dashes)):
                break
            time.sleep(0.5)
    finally:
        tone.terminate()
        try:
            tone.wait(timeout=5)
        except subprocess.TimeoutExpired:
            tone.kill()
            tone.wait()
    check(all(n > 3 * d for n, d in zip(shown, dashes)),
          "an A3 played fills the notes' read-out: white pixels in its columns went from %s to %s" % (dashes, shown))


def jack_client(*command):
    return subprocess.run(command, env=env, capture_output=True, text=True)


def connected(source, port):
    listed = jack_client("jack_lsp", "-c", port)
    return listed.returncode == 0 and ("   " + source) in listed.stdout.splitlines()


def refused(log):
    log.seek(0)
    return b"Failed to connect to audio system" in log.read()


server = "harlox-editor-%d" % os.getpid()
jack = subprocess.Popen(["jackd", "-n", server, "-d", "dummy", "-r", "48000", "-p", "512"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
env = dict(os.environ, LV2_PATH=lv2_folder, JACK_DEFAULT_SERVER=server)
for _ in range(100):
    if jack_client("jack_lsp").returncode == 0:
        break
    time.sleep(0.2)
screen = Screen(shots)
opened = 0
try:
    for round_ in range(10):
        log = tempfile.TemporaryFile()
        command = ["jalv.gtk3", "--no-menu", "--dump", "--jack-name", "harlox-editor", uri]
        jalv = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
        window = None
        restarts = 0
        for _ in range(150):
            # jalv ends at once when the JACK server refuses its client: it is started again then
            # (any other end is the plug-in's, and fails the test).
            if jalv.poll() is not None and restarts < 3 and refused(log):
                restarts += 1
                log.seek(0)
                log.truncate()
                jalv = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Harlox"],
                                   capture_output=True, text=True).stdout.split()
            if found:
                window = found[-1]
                break
            time.sleep(0.1)
        if window is None:
            log.seek(0)
            print(log.read().decode("utf-8", "replace")[-2000:])  # what jalv said
            check(False, "round %d: jalv.gtk3 shows the editor's window" % (round_ + 1))
            jalv.kill()
            break
        # On a loaded machine the editor can take a while to paint: look again for up to 8 s.
        time.sleep(1.5)
        for _ in range(16):
            geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window).split())
            screen.origin = (int(geometry["X"]), int(geometry["Y"]))  # the editor fills the window from its top left
            s = screen.grab("jalv-%02d" % (round_ + 1))
            if grounded(s):
                break
            time.sleep(0.5)
        if round_ == 0:
            size = (int(geometry["WIDTH"]), int(geometry["HEIGHT"]))
            check(size == layout["size"], "the window is the editor's size, %d x %d (it is %d x %d)" % (layout["size"] + size))
            check(grounded(s), "the editor's red ground is shown")
            for name, rect in layout["knobs"].items():
                check(s.share(rect, orange) > 0.6, "the %s knob is drawn in orange where the layout puts it" % name)

            knob, symbol, past = layout["drag"]
            rect = layout["knobs"][knob]
            before = s.centroid(rect, white)
            x, y = rect[0] + rect[2] // 2, rect[1] + rect[3] // 2
            xdotool("mousemove", screen.origin[0] + x, screen.origin[1] + y)
            xdotool("mousedown", 1)
            for step in range(1, 9):
                xdotool("mousemove", screen.origin[0] + x, screen.origin[1] + y - 8 * step)
                time.sleep(0.05)
            xdotool("mouseup", 1)
            time.sleep(1.0)
            after = screen.grab("jalv-dragged").centroid(rect, white)
            moved = before is not None and after is not None and abs(after[0] - before[0]) + abs(after[1] - before[1]) > 5
            check(moved, "dragging the %s knob up turns it: its dot moved from %s to %s" % (knob, before, after))
            if layout["notes"]:
                hear_a_note()
        else:
            check(grounded(s), "round %d: the editor is shown again" % (round_ + 1))

        jalv.send_signal(signal.SIGINT)
        try:
            jalv.wait(timeout=10)
        except subprocess.TimeoutExpired:
            jalv.kill()
            jalv.wait()
        check(jalv.returncode >= 0, "round %d: jalv.gtk3 closes the editor without a crash (exit %d)" % (round_ + 1, jalv.returncode))
        opened += 1

        if round_ == 0:
            log.seek(0)
            text = log.read().decode("utf-8", "replace")

            def reported(symbol):
                return [float(v) for v in re.findall(r"patch:property <%s:%s> ;\s*patch:value \"([-0-9.e]+)\"" % (re.escape(uri), symbol), text)]

            # The host has no other way to learn the values: the plug-in announces them when it starts.
            for name, default in layout["defaults"]:
                first = reported(name)[:1]
                check(first == [default], "at start the plug-in tells its host %s = %g (it reported %s)" % (name, default, first))
            values = reported(symbol)
            check(bool(values) and values[-1] > past,
                  "the plug-in's %s followed the knob up past %g (it reported %s)" % (symbol, past, values[-3:]))
        log.close()
finally:
    jack.terminate()
    jack.wait()

check(opened == 10, "the editor opened and closed ten times")
sys.exit(summary())
