"""Screenshots, pixel checks and the pointer, for the tests that drive Harlox's editor under Xvfb."""
import re
import subprocess

failures = []
checked = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    checked.append(what)
    if not condition:
        failures.append(what)


def summary():
    """Prints the closing count and returns the exit status."""
    print("%d passed, %d failed" % (len(checked) - len(failures), len(failures)))
    return 1 if failures else 0


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True, text=True).stdout


class Screen:
    """The root window's pixels; rectangles are relative to the editor's top left corner, origin."""

    def __init__(self, shots, origin=(0, 0)):
        self.shots = shots
        self.origin = origin

    def grab(self, name):
        png = "%s/%s.png" % (self.shots, name)
        subprocess.run(["import", "-window", "root", png], check=True)
        ppm = subprocess.run(["convert", png, "ppm:-"], check=True, capture_output=True).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        self.width = int(header.group(1))
        self.pixels = ppm[header.end():]
        return self

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])

    def share(self, rect, test):
        x, y, w, h = rect
        hits = sum(test(self.pixel(self.origin[0] + x + i, self.origin[1] + y + j)) for j in range(h) for i in range(w))
        return hits / float(w * h)

    def centroid(self, rect, test):
        """Where in rect (editor coordinates) the pixels passing test lie on average, or None."""
        x, y, w, h = rect
        hits = [(i, j) for j in range(h) for i in range(w) if test(self.pixel(self.origin[0] + x + i, self.origin[1] + y + j))]
        if not hits:
            return None
        return (x + sum(p[0] for p in hits) / len(hits), y + sum(p[1] for p in hits) / len(hits))
