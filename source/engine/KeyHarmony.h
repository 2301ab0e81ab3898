#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Harmony in a key: which interval a voice a given number of scale steps above or below a sung note
// takes, so that the voice stays in the scale (a third above D in C major is a minor third, F; above
// C a major third, E). Pure arithmetic on semitones, for the audio thread as for anything else.
class KeyHarmony
{
public:
    enum class Scale
    {
        major,
        naturalMinor,
        harmonicMinor,
        dorian,
        mixolydian
    };
    static constexpr int numScales = 5;

    // The scale's seven notes as semitones above its key note.
    static const int* scaleDegrees (Scale scale) noexcept;

    // key: 0 (C) ... 11 (B). step: 2 (a second) ... 8 (an octave), counted as musicians count, so a
    // third is two scale notes away. above: the voice sits above the sung note, otherwise below.
    KeyHarmony (int key, Scale scale, int step, bool above) noexcept;

    // Semitones from the sung note (a MIDI note number) to the voice: 1 ... 12 above or -1 ... -12
    // below. A note outside the scale takes the interval of the nearest scale note under it, so a
    // chromatic passing note moves in parallel with its neighbour.
    int semitonesFor (int midiNote) const noexcept;

    bool isInScale (int midiNote) const noexcept;

    // The same count over a chord instead of the scale: pitchClasses has bit n set for each pitch
    // class n in it (none: 0). A step of 2 ... 7 is that many chord notes, less one, above or below
    // the sung note (a second above is the next chord note above it, a third the one after that);
    // an octave is 12 semitones. Returns semitones from the sung note.
    static int semitonesInChord (std::uint16_t pitchClasses, int step, bool above, int midiNote) noexcept;

    // A MIDI note's name in a key, with its octave (C4 = 60; the octave goes with the letter, so B#3
    // is 60 and Cb4 59). A scale note takes the scale's own letter (E# in C# major, Cb in Eb minor);
    // any other note is a natural where it can be, otherwise sharpened or flattened as the key
    // signature is. The key note is spelled as the key parameter shows it (C#, Eb, F#, Ab, Bb).
    // Empty for a note below 0 (no note yet).
    static std::string noteName (int midiNote, int key, Scale scale);

private:
    std::optional<int> degreeOf (int pitchClass) const noexcept; // 0 ... 6; none outside the scale

    int key;
    Scale scale;
    int step;
    bool above;
};
