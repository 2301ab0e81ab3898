#!/usr/bin/env python3
"""Drives a product's built Standalone like a user, under Xvfb: hover, drag and typed entry on the read-outs.

Usage (through xvfb-run): standalone_ui_test.py <Standalone executable> <folder for screenshots> [Harlox|HarloxKey]
Its window must appear, titled with the product's name, and last. Screenshots are checked for the
read-outs' dark background; the dragged and typed values are read back from the state the
Standalone saves when it quits.
"""
import argparse
import atexit
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

from screen import Screen, check, failures, summary, xdotool

GROUND = (194, 33, 22)
# Each product's layout (source/harlox/PluginEditor.cpp, source/harlox-key/KeyEditor.cpp): the
# editor's size and a place on plain ground away from every control; the knobs driven and the least
# width of each one's read-out (centred over it); the knob dragged out of itself and the way it
# goes; the read-outs typed into, what is typed and the value the parameter must then hold; and
# what the Standalone's window and saved settings are called.
PRODUCTS = {
    "Harlox": {
        "title": "Harlox",
        "size": (600, 700),
        "away": (300, 560),
        "knobs": {"loInterval": ((22, 132, 138, 138), 0), "loVol": ((182, 172, 63, 63), 0)},
        "drag": ("loInterval", 11.0, (40, 70)),
        "typed": [("loVol", "-12 dB", -12.0)],
    },
    "HarloxKey": {
        "title": "Harlox Key",
        "size": (960, 640),
        "away": (948, 300),
        "knobs": {"loStep": ((84, 214, 96, 96), 130), "loVol": ((32, 400, 56, 56), 70),
                  "scale": ((826, 46, 80, 80), 130), "v4Pan": ((800, 400, 56, 56), 70),
                  "v3Formant": ((640, 400, 56, 56), 70), "harmony": ((56, 530, 56, 56), 130)},
        "drag": ("loStep", 4.0, (40, 40)),
        "typed": [("loVol", "-12 dB", -12.0), ("scale", "dorian", 3.0), ("v4Pan", "L40", -40.0),
                  ("v3Formant", "-3 st", -3.0), ("harmony", "midi chord", 2.0)],
    },
}


def readout(control):
    (x, y, w, _), least = layout["knobs"][control]
    width = max(w, least)
    return (x + (w - width) // 2, y - 30, width, 20)


def dark(p):  # black at 70 % over the red ground
    return p[0] < 110 and p[1] < 40


def ground(p):
    return all(abs(a - b) <= 3 for a, b in zip(p, GROUND))


def shown(screen, control):
    return screen.share(readout(control), dark) > 0.5


def hidden(screen, control):
    return screen.share(readout(control), ground) > 0.98


def move(x, y):
    xdotool("mousemove", origin[0] + x, origin[1] + y)
    time.sleep(0.3)


def centre(control):
    x, y, w, h = layout["knobs"][control][0]
    return x + w // 2, y + h // 2


def juce_base64_decode(text):
    size, data = text.split(".", 1)
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    out = bytearray(int(size))
    bit = 0
    for c in data:
        value = alphabet.index(c)
        for i in range(6):
            if value & (1 << i) and (bit + i) // 8 < len(out):
                out[(bit + i) // 8] |= 1 << ((bit + i) % 8)
        bit += 6
    return bytes(out)


def show_log():
    print("the Standalone's exit status: %s; what it printed:" % process.poll())
    print(open(log.name).read()[-4000:])


arguments = argparse.ArgumentParser()
arguments.add_argument("app")
arguments.add_argument("shots")
arguments.add_argument("product", nargs="?", default="Harlox", choices=PRODUCTS)
arguments = arguments.parse_args()
app, shots = arguments.app, arguments.shots
layout = PRODUCTS[arguments.product]
title = layout["title"]
os.makedirs(shots, exist_ok=True)
home = tempfile.mkdtemp()
atexit.register(shutil.rmtree, home, True)
log = open(os.path.join(shots, "standalone.log"), "w")
process = subprocess.Popen([app], env=dict(os.environ, HOME=home), stdout=log, stderr=subprocess.STDOUT)
try:
    # The window can be made more than once while the Standalone starts (a slow build shows it):
    # wait until one window has kept its id and answered for a second.
    window, geometry, since = None, None, None
    for _ in range(200):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                               capture_output=True, text=True).stdout.split()
        answer = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[-1]],
                                capture_output=True, text=True) if found else None
        if answer is None or answer.returncode != 0:
            window = None
        elif found[-1] != window:
            window, since = found[-1], time.time()
        elif time.time() - since >= 1.0:
            geometry = dict(line.split("=") for line in answer.stdout.split())
            break
        time.sleep(0.1)
    check(geometry is not None, "the Standalone shows its window titled \"%s\"" % title)
    if geometry is None:
        sys.exit(1)
    time.sleep(1.0)
    check(process.poll() is None, "the Standalone is still running a second later")
    named = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True)
    check(named.returncode == 0 and named.stdout.strip() == title, "its window is still there a second later")

    wx, wy, ww, wh = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    width, height = layout["size"]
    border = (ww - width) // 2
    origin = (wx + border, wy + wh - height - border)  # the editor sits at the bottom of the window
    screen = Screen(shots, origin)

    move(*layout["away"])
    s = screen.grab("01-start")
    check(s.share((3, 300, 10, 300), ground) > 0.98, "the editor shows the red ground where expected")
    check(all(hidden(s, control) for control in layout["knobs"]), "read-outs are hidden at first")

    dragged, _, (dx, dy) = layout["drag"]
    move(*centre(dragged))
    check(shown(screen.grab("02-hover-knob"), dragged), "pointing at the %s knob shows its read-out" % dragged)
    move(*layout["away"])
    check(hidden(screen.grab("03-leave-knob"), dragged), "leaving the knob hides it")

    move(*centre(dragged))
    xdotool("mousedown", 1)
    for step in range(1, 6):
        move(centre(dragged)[0] + step * dx, centre(dragged)[1] + step * dy)
    check(shown(screen.grab("04-drag-outside"), dragged), "dragging the knob out with the button held keeps the read-out")
    xdotool("mouseup", 1)
    time.sleep(0.3)
    check(hidden(screen.grab("05-release-outside"), dragged), "releasing outside the knob hides it")

    for n, (control, text, _) in enumerate(layout["typed"]):
        move(*centre(control))
        check(shown(screen.grab("06-hover-%s" % control), control), "pointing at the %s knob shows its read-out" % control)
        x, y, w, h = readout(control)
        move(x + w // 2, y + h // 2)
        check(shown(screen.grab("07-on-readout-%s" % control), control), "moving up onto the read-out keeps it shown")
        xdotool("click", 1)
        time.sleep(0.3)
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "40", "--", text)
        screen.grab("08-typing-%s" % control)
        xdotool("key", "Return")
        time.sleep(0.4)
        screen.grab("09-typed-%s" % control)
        move(*layout["away"])

    # The window's own close button: the Standalone saves the plug-in's state as it closes.
    xdotool("mousemove", wx + ww - 17, wy + 14)
    xdotool("click", 1)
    process.wait(timeout=10)
finally:
    if process.poll() is None:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
    stopped = sys.exc_info()[1]
    if stopped is not None and not (isinstance(stopped, SystemExit) and stopped.code == 0):
        show_log()

settings = os.path.join(home, ".config", title + ".settings")
state = None
if os.path.exists(settings):
    for value in ET.parse(settings).getroot().iter("VALUE"):
        if value.get("name") == "filterState":
            state = juce_base64_decode(value.get("val"))
check(state is not None and state[:4] == bytes([0x56, 0x43, 0x32, 0x21]), "the Standalone saved the plug-in's state")
if state is not None:
    text = state[8:-1].decode("utf-8")
    values = {p.get("id"): float(p.get("value")) for p in ET.fromstring(text[text.index("?>") + 2:]).iter("PARAM")}
    for control, text, value in layout["typed"]:
        check(values.get(control) == value, "typing \"%s\" and Return set %s to %g (got %s)" % (text, control, value, values.get(control)))
    dragged, before, _ = layout["drag"]
    check(values.get(dragged) != before, "dragging the knob changed %s from %g (now %s)" % (dragged, before, values.get(dragged)))

if failures:
    show_log()
sys.exit(summary())
