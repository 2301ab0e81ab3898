#!/usr/bin/env bash
# Builds and runs the benchmarks, then prints Harlox's cost against the raw Rubber Band stretchers.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$HARLOX_ROOT/scripts/setup.sh" >/dev/null
# The build's progress and any error go to stderr: stdout carries only the tables.
harlox_configure >&2
harlox_build --target harlox_benchmarks >&2
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$HARLOX_BUILD/benchmarks/harlox_benchmarks" --benchmark_min_time=1 --benchmark_format=json "$@" >"$json"

python3 - "$json" <<'EOT'
import json, sys
data = json.load(open(sys.argv[1]))
runs = {b["name"]: b for b in data["benchmarks"]}
print("machine: %d x %.0f MHz" % (data["context"]["num_cpus"], data["context"]["mhz_per_cpu"]))
print()
print("| rate | block | Harlox per block | real time (stereo) | R2 floor per block | Harlox / floor | R3 floor per block | R3 / R2 |")
print("|---|---|---|---|---|---|---|---|")
for rate in (44100, 48000):
    for block in (64, 512, 2048):
        p, f, r3 = (runs["%s/%d/%d" % (n, rate, block)] for n in ("processor", "floorR2", "floorR3"))
        print("| %d | %d | %.1f us | %.1fx | %.1f us | %.3f | %.1f us | %.2f |" % (
            rate, block, p["cpu_time"] / 1000, p["realtime"], f["cpu_time"] / 1000, p["cpu_time"] / f["cpu_time"],
            r3["cpu_time"] / 1000, r3["cpu_time"] / f["cpu_time"]))
print()
print("| interval changes, rate, block | voices changed | blocks while a change is under way: median / 99th pct / worst | other blocks: median / 99th pct / worst | worst / other worst | block deadline | changes late |")
print("|---|---|---|---|---|---|---|")
for rate in (48000, 96000):
    for block in (64, 512, 2048):
        for both in (0, 1):
            b = runs["intervalChange/%d/%d/%d/iterations:1" % (rate, block, both)]
            print("| %d, %d | %s | %.3f / %.3f / %.3f ms | %.3f / %.3f / %.3f ms | %.2f | %.2f ms | %d of %d |" % (
                rate, block, "both" if both else "high", b["change_median_ms"], b["change_p99_ms"], b["change_max_ms"],
                b["normal_median_ms"], b["normal_p99_ms"], b["normal_max_ms"], b["change_max_ms"] / b["normal_max_ms"],
                b["deadline_ms"], b["late"], b["changes"]))
print()
print("| rate | block | intervals | Harlox: mean / 99th / 99.9th pct / worst | floor: mean / 99th / 99.9th pct / worst | 99.9th: Harlox / floor | mean: Harlox / floor |")
print("|---|---|---|---|---|---|---|")
for rate in (44100, 48000, 96000):
    for block in (32, 64, 128):
        for pair, name in enumerate(("P8 down, P5 up", "P8 down, P8 up", "m2 down, M2 up")):
            b = runs["blockSpread/%d/%d/%d/iterations:1" % (rate, block, pair)]
            print("| %d | %d | %s | %.0f / %.0f / %.0f / %.0f us | %.0f / %.0f / %.0f / %.0f us | %.2f | %.3f |" % (
                rate, block, name, b["harlox_mean_us"], b["harlox_p99_us"], b["harlox_p999_us"], b["harlox_max_us"],
                b["floor_mean_us"], b["floor_p99_us"], b["floor_p999_us"], b["floor_max_us"],
                b["harlox_p999_us"] / b["floor_p999_us"], b["harlox_mean_us"] / b["floor_mean_us"]))
print()
print("| rate | block | pitch tracker per block | one voice (half of Harlox) per block | tracker / voice |")
print("|---|---|---|---|---|")
for rate in (44100, 48000):
    for block in (64, 512):
        t, p = runs["pitchTracker/%d/%d" % (rate, block)], runs["processor/%d/%d" % (rate, block)]
        print("| %d | %d | %.2f us | %.1f us | %.1f %% |" % (rate, block, t["cpu_time"] / 1000, p["cpu_time"] / 2000,
                                                       100.0 * t["cpu_time"] / (p["cpu_time"] / 2)))
t = runs["pitchTracker/96000/512"]
print("pitch tracker at 96 kHz, blocks of 512: %.2f us per block" % (t["cpu_time"] / 1000))
print()
tail = next(b for n, b in runs.items() if n.startswith("denormalTail"))
steady = runs["processor/48000/512"]
print("silence after a decaying tone, 48 kHz, 512: %.1f us per block (%.2f of a block of sound)" % (
    tail["cpu_time"] / 1000, tail["cpu_time"] / steady["cpu_time"]))
for n, b in runs.items():
    if n.startswith("stateRestore/"):
        print("restoring a state whose root has %s attributes (%.0f bytes): %.3f ms" % (
            n.split("/")[1], b["bytes"], b["cpu_time"]))
render = next(b for n, b in runs.items() if n.startswith("renderer"))
print("harlox-render, 60 s stereo at 44.1 kHz: %.1fx real time" % render["realtime"])
print()
print("| Harlox Key against Harlox: rate | block | voices | Key: mean / 99.9th pct / worst | Harlox: mean / 99.9th pct / worst | mean: Key / Harlox |")
print("|---|---|---|---|---|---|")
for rate in (44100, 48000):
    for block in (64, 512):
        for voices in (2, 3, 4):
            b = runs["keyAgainstHarlox/%d/%d/%d/iterations:1" % (rate, block, voices)]
            print("| %d | %d | %d voices | %.0f / %.0f / %.0f us | %.0f / %.0f / %.0f us | %.2f |" % (
                rate, block, voices, b["key_mean_us"], b["key_p999_us"], b["key_max_us"],
                b["harlox_mean_us"], b["harlox_p999_us"], b["harlox_max_us"], b["key_mean_us"] / b["harlox_mean_us"]))
print()
print("| Harlox Key paced, 48 kHz stereo: block | voices | mean / 99th / 99.9th pct / worst | deadline | late blocks | real-time priority |")
print("|---|---|---|---|---|---|")
for block in (64, 128, 256, 512):
    for voices in (2, 4):
        b = runs["keyDeadline/%d/%d/iterations:1" % (block, voices)]
        print("| %d | %d | %.2f / %.2f / %.2f / %.2f ms | %.2f ms | %d of %d | %s |" % (
            block, voices, b["mean_ms"], b["p99_ms"], b["p999_ms"], b["max_ms"], b["deadline_ms"], b["late"], b["blocks"],
            "yes" if b["realtime_priority"] else "no"))
EOT
