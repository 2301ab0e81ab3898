#!/usr/bin/env python3
"""The built LV2's editor embedded in a real LV2 host, jalv.gtk3, under Xvfb.

Usage (through xvfb-run): jalv_editor_test.py <folder holding Harlox.lv2> <plug-in URI> <folder for screenshots>
Opens the editor ten times; the first time it checks the pixels (red ground, the four orange knobs
where the layout puts them), drags the High Volume knob up and checks that its dot moved and that
the plug-in's value followed, read from the plug-in's parameter messages to the host (jalv --dump),
which also carry every parameter's value when the plug-in starts.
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

lv2_folder, uri, shots = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
os.makedirs(shots, exist_ok=True)
KNOBS = {"Low Interval": (22, 132, 138, 138), "Low Volume": (182, 172, 63, 63),
         "High Volume": (356, 172, 63, 63), "High Interval": (440, 132, 138, 138)}


def red(p):
    return p[0] > 170 and p[1] < 60 and p[2] < 50


def orange(p):
    return p[0] > 200 and 90 < p[1] < 140 and p[2] < 40


def white(p):
    return min(p) > 235


server = "harlox-editor-%d" % os.getpid()
jack = subprocess.Popen(["jackd", "-n", server, "-d", "dummy", "-r", "48000", "-p", "512"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(1.0)
env = dict(os.environ, LV2_PATH=lv2_folder, JACK_DEFAULT_SERVER=server)
screen = Screen(shots)
opened = 0
try:
    for round_ in range(10):
        log = tempfile.TemporaryFile()
        jalv = subprocess.Popen(["jalv.gtk3", "--no-menu", "--dump", "--jack-name", "harlox-editor", uri],
                                env=env, stdout=log, stderr=subprocess.STDOUT)
        window = None
        for _ in range(150):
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
            if s.share((3, 300, 10, 300), red) > 0.98:
                break
            time.sleep(0.5)
        if round_ == 0:
            check((int(geometry["WIDTH"]), int(geometry["HEIGHT"])) == (600, 700), "the window is the editor's size, 600 x 700")
            check(s.share((3, 300, 10, 300), red) > 0.98 and s.share((250, 480, 100, 100), red) > 0.98,
                  "the editor's red ground is shown")
            for name, rect in KNOBS.items():
                check(s.share(rect, orange) > 0.6, "the %s knob is drawn in orange where the layout puts it" % name)

            rect = KNOBS["High Volume"]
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
            check(moved, "dragging the High Volume knob up turns it: its dot moved from %s to %s" % (before, after))
        else:
            check(s.share((3, 300, 10, 300), red) > 0.98, "round %d: the editor is shown again" % (round_ + 1))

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
            for symbol, default in (("loInterval", 11.0), ("loVol", 0.0), ("hiInterval", 6.0), ("hiVol", 0.0),
                                    ("input", 0.0), ("mix", 100.0), ("output", 0.0)):
                first = reported(symbol)[:1]
                check(first == [default], "at start the plug-in tells its host %s = %g (it reported %s)" % (symbol, default, first))
            values = reported("hiVol")
            check(bool(values) and values[-1] > 6.0,
                  "the plug-in's High Vol followed the knob up from 0 dB (it reported %s)" % values[-3:])
        log.close()
finally:
    jack.terminate()
    jack.wait()

check(opened == 10, "the editor opened and closed ten times")
sys.exit(summary())
