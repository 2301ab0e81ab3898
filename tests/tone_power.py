"""The power of one frequency in a stretch of samples, for the tests that measure a recording in Python."""
import math


def power(x, start, n, frequency, rate):
    """Power of one frequency in a Hann-windowed stretch (Goertzel)."""
    coeff = 2.0 * math.cos(2.0 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    for i in range(n):
        s = x[start + i] * (0.5 - 0.5 * math.cos(2.0 * math.pi * i / (n - 1))) + coeff * s1 - s2
        s2, s1 = s1, s
    return s1 * s1 + s2 * s2 - coeff * s1 * s2
