#include "KeyHarmony.h"

#include <algorithm>

namespace
{
constexpr int kScaleDegrees[KeyHarmony::numScales][7] = {
    { 0, 2, 4, 5, 7, 9, 11 }, // major
    { 0, 2, 3, 5, 7, 8, 10 }, // natural minor
    { 0, 2, 3, 5, 7, 8, 11 }, // harmonic minor
    { 0, 2, 3, 5, 7, 9, 10 }, // Dorian
    { 0, 2, 4, 5, 7, 9, 10 }, // Mixolydian
};

int pitchClass (int note) noexcept
{
    return ((note % 12) + 12) % 12;
}
} // namespace

const int* KeyHarmony::scaleDegrees (Scale s) noexcept
{
    return kScaleDegrees[(int) s];
}

KeyHarmony::KeyHarmony (int newKey, Scale newScale, int newStep, bool isAbove) noexcept
    : key (pitchClass (newKey)), scale (newScale), step (std::clamp (newStep, 2, 8)), above (isAbove)
{
}

int KeyHarmony::degreeOf (int pc) const noexcept
{
    const auto* degrees = scaleDegrees (scale);
    const auto fromKey = pitchClass (pc - key);
    for (int d = 0; d < 7; ++d)
        if (degrees[d] == fromKey)
            return d;
    return -1;
}

bool KeyHarmony::isInScale (int midiNote) const noexcept
{
    return degreeOf (pitchClass (midiNote)) >= 0;
}

int KeyHarmony::semitonesFor (int midiNote) const noexcept
{
    // Off the scale: the nearest scale note under it (a semitone down, or two after the augmented
    // second of the harmonic minor) decides.
    int below = 0;
    while (degreeOf (pitchClass (midiNote - below)) < 0)
        ++below;
    const auto degree = degreeOf (pitchClass (midiNote - below));

    const auto* degrees = scaleDegrees (scale);
    const auto steps = step - 1; // a third is two scale notes away
    const auto target = degree + (above ? steps : -steps);
    const auto octaves = (target >= 0 ? target : target - 6) / 7; // floor division
    const auto targetSemitones = degrees[target - 7 * octaves] + 12 * octaves;
    return targetSemitones - degrees[degree];
}
