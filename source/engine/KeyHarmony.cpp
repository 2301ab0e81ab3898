#include "KeyHarmony.h"

#include <algorithm>
#include <array>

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

constexpr char kLetters[7] = { 'C', 'D', 'E', 'F', 'G', 'A', 'B' };
constexpr int kLetterPitchClasses[7] = { 0, 2, 4, 5, 7, 9, 11 };
// Each key note's letter, as the key parameter spells it: C C# D Eb E F F# G Ab A Bb B.
constexpr int kKeyLetters[12] = { 0, 0, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6 };

// The alteration that takes a letter's natural to a pitch class, in -6 ... 5 semitones.
int alterationFrom (int letter, int pc) noexcept
{
    const auto up = pitchClass (pc - kLetterPitchClasses[letter]);
    return up > 5 ? up - 12 : up;
}

struct Spelling
{
    int letter, alteration;
};

// The scale's seven notes, each on the letter after the one before, from the key note's letter.
std::array<Spelling, 7> scaleSpelling (int key, KeyHarmony::Scale scale) noexcept
{
    const auto* degrees = KeyHarmony::scaleDegrees (scale);
    std::array<Spelling, 7> spelling {};
    for (int d = 0; d < 7; ++d)
    {
        const auto letter = (kKeyLetters[key] + d) % 7;
        spelling[(size_t) d] = { letter, alterationFrom (letter, key + degrees[d]) };
    }
    return spelling;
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

std::optional<int> KeyHarmony::degreeOf (int pc) const noexcept
{
    const auto* degrees = scaleDegrees (scale);
    const auto fromKey = pitchClass (pc - key);
    for (int d = 0; d < 7; ++d)
        if (degrees[d] == fromKey)
            return d;
    return std::nullopt;
}

bool KeyHarmony::isInScale (int midiNote) const noexcept
{
    return degreeOf (pitchClass (midiNote)).has_value();
}

int KeyHarmony::semitonesFor (int midiNote) const noexcept
{
    // Off the scale: the nearest scale note under it (a semitone down, or two after the augmented
    // second of the harmonic minor) decides.
    int below = 0;
    while (! degreeOf (pitchClass (midiNote - below)))
        ++below;
    const auto degree = *degreeOf (pitchClass (midiNote - below));

    const auto* degrees = scaleDegrees (scale);
    const auto steps = step - 1; // a third is two scale notes away
    const auto target = degree + (above ? steps : -steps);
    const auto octaves = (target >= 0 ? target : target - 6) / 7; // floor division
    const auto targetSemitones = degrees[target - 7 * octaves] + 12 * octaves;
    return targetSemitones - degrees[degree];
}

int KeyHarmony::semitonesInChord (std::uint16_t pitchClasses, int step, bool above, int midiNote) noexcept
{
    step = std::clamp (step, 2, 8);
    if (step == 8 || (pitchClasses & 0xfff) == 0)
        return above ? 12 : -12;

    // Every chord note lies within the next octave, so the count ends within step - 1 octaves.
    const auto direction = above ? 1 : -1;
    int counted = 0;
    for (int semitones = 1;; ++semitones)
        if ((pitchClasses >> pitchClass (midiNote + direction * semitones)) & 1)
            if (++counted == step - 1)
                return direction * semitones;
}

std::string KeyHarmony::noteName (int midiNote, int key, Scale scale)
{
    if (midiNote < 0)
        return {};

    key = pitchClass (key);
    const auto pc = pitchClass (midiNote);
    const auto spelling = scaleSpelling (key, scale);

    // The harmonic minor's raised seventh is no part of its signature: that of the natural minor.
    const auto signature = scaleSpelling (key, scale == Scale::harmonicMinor ? Scale::naturalMinor : scale);
    const auto flatKey = std::any_of (signature.begin(), signature.end(), [] (Spelling s) { return s.alteration < 0; });

    const auto inScale = std::find_if (spelling.begin(), spelling.end(),
                                       [pc] (Spelling s) { return pitchClass (kLetterPitchClasses[s.letter] + s.alteration) == pc; });
    Spelling note {};
    if (inScale != spelling.end())
        note = *inScale;
    else if (const auto* natural = std::find (std::begin (kLetterPitchClasses), std::end (kLetterPitchClasses), pc);
             natural != std::end (kLetterPitchClasses))
        note = { (int) (natural - std::begin (kLetterPitchClasses)), 0 };
    else if (flatKey)
        note = { (int) (std::find (std::begin (kLetterPitchClasses), std::end (kLetterPitchClasses), pc + 1)
                        - std::begin (kLetterPitchClasses)),
                 -1 };
    else
        note = { (int) (std::find (std::begin (kLetterPitchClasses), std::end (kLetterPitchClasses), pc - 1)
                        - std::begin (kLetterPitchClasses)),
                 1 };

    const auto octave = (midiNote - note.alteration - kLetterPitchClasses[note.letter]) / 12 - 1;
    std::string name (1, kLetters[note.letter]);
    name += std::string ((size_t) std::abs (note.alteration), note.alteration < 0 ? 'b' : '#');
    return name + std::to_string (octave);
}
