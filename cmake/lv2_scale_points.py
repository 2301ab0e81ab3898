#!/usr/bin/env python3
"""Rewrites the scale points of the LV2 description that JUCE 7.0.5 generates.

JUCE writes each choice parameter's lv2:minimum, lv2:maximum and lv2:default in the parameter's own
values (0 ... 11 for twelve choices) but its scale points in normalised values (0 ... 1), so a host
that offers the labelled choices sends the wrong value. Every scale point of an enumeration gets the
parameter's own value: minimum + normalised * (maximum - minimum).
"""
import re
import sys


def fix(text):
    def fix_block(match):
        block = match.group(0)
        if "lv2:enumeration" not in block:
            return block
        points = [float(v) for v in re.findall(r"rdf:value\s+(-?[0-9.eE+-]+)", block)]
        if any(v < 0.0 or v > 1.0 for v in points):
            return block  # already in the parameter's own values
        low = float(re.search(r"lv2:minimum\s+(-?[0-9.eE+-]+)", block).group(1))
        high = float(re.search(r"lv2:maximum\s+(-?[0-9.eE+-]+)", block).group(1))

        def own_value(point):
            value = low + float(point.group(2)) * (high - low)
            return point.group(1) + ("%d" % round(value) if abs(value - round(value)) < 1e-3 else "%g" % value)

        return re.sub(r"(rdf:value\s+)(-?[0-9.eE+-]+)", own_value, block)

    # One block per subject: from a line that starts a subject to the next such line.
    return re.sub(r"(?ms)^plug:\S+\n.*?(?=^\S|\Z)", fix_block, text)


if __name__ == "__main__":
    path = sys.argv[1]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    fixed = fix(text)
    if fixed != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(fixed)
