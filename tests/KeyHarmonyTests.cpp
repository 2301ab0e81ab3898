// Harmony in a key: every key, scale, step and direction, against what the scale says.
#include "KeyHarmony.h"
#include "KeyParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace
{
using Scale = KeyHarmony::Scale;
const Scale kAllScales[] = { Scale::major, Scale::naturalMinor, Scale::harmonicMinor, Scale::dorian, Scale::mixolydian };
const char* const kScaleNames[] = { "major", "natural minor", "harmonic minor", "Dorian", "Mixolydian" };
} // namespace

TEST (KeyHarmony, EveryVoiceStaysInTheScaleTheRightNumberOfStepsAway)
{
    for (int key = 0; key < 12; ++key)
        for (int s = 0; s < KeyHarmony::numScales; ++s)
            for (int step = 2; step <= 8; ++step)
                for (const bool above : { false, true })
                {
                    const KeyHarmony harmony (key, kAllScales[s], step, above);
                    const auto label = ::testing::Message() << "key " << key << " " << kScaleNames[s] << ", step "
                                                            << step << (above ? " above" : " below");
                    for (int note = 24; note < 108; ++note)
                    {
                        const auto semitones = harmony.semitonesFor (note);
                        if (! harmony.isInScale (note))
                        {
                            // Off the scale: as the nearest scale note under it.
                            int under = note - 1;
                            while (! harmony.isInScale (under))
                                --under;
                            ASSERT_EQ (semitones, harmony.semitonesFor (under)) << label << ", note " << note;
                            continue;
                        }

                        ASSERT_GE (std::abs (semitones), 1) << label << ", note " << note;
                        ASSERT_LE (std::abs (semitones), 12) << label << ", note " << note;
                        ASSERT_EQ (semitones > 0, above) << label << ", note " << note;
                        const auto target = note + semitones;
                        ASSERT_TRUE (harmony.isInScale (target)) << label << ", note " << note;

                        // Scale notes from the sung note to the voice, counting both: the step.
                        int count = 1;
                        for (int n = note; n != target; n += above ? 1 : -1)
                            count += harmony.isInScale (n + (above ? 1 : -1)) ? 1 : 0;
                        ASSERT_EQ (count, step) << label << ", note " << note;
                    }
                }
}

TEST (KeyHarmony, ThirdsAndSixthsInKnownKeys)
{
    struct Case
    {
        int key;
        Scale scale;
        int step;
        bool above;
        std::array<int, 7> semitonesFromEachDegree;
    };
    const Case cases[] = {
        // C major, a third above: C-E, D-F, E-G, F-A, G-B, A-C, B-D.
        { 0, Scale::major, 3, true, { 4, 3, 3, 4, 4, 3, 3 } },
        // C major, a sixth below: C-E, D-F, E-G, F-A, G-B, A-C, B-D, all an octave lower.
        { 0, Scale::major, 6, false, { -8, -9, -9, -8, -8, -9, -9 } },
        // A harmonic minor, a third above: A-C, B-D, C-E, D-F, E-G#, F-A, G#-B.
        { 9, Scale::harmonicMinor, 3, true, { 3, 3, 4, 3, 4, 4, 3 } },
        // D Dorian, a fifth above: D-A, E-B, F-C, G-D, A-E, B-F, C-G.
        { 2, Scale::dorian, 5, true, { 7, 7, 7, 7, 7, 6, 7 } },
        // G Mixolydian, an octave below everywhere.
        { 7, Scale::mixolydian, 8, false, { -12, -12, -12, -12, -12, -12, -12 } },
    };

    for (const auto& c : cases)
    {
        const KeyHarmony harmony (c.key, c.scale, c.step, c.above);
        const auto* degrees = KeyHarmony::scaleDegrees (c.scale);
        for (int d = 0; d < 7; ++d)
            EXPECT_EQ (harmony.semitonesFor (60 + c.key + degrees[d]), c.semitonesFromEachDegree[(size_t) d])
                << "key " << c.key << ", step " << c.step << ", degree " << d;
    }

    // Off the scale: C# in C major takes C's third, and in A harmonic minor G takes F's (G# is a scale
    // note, F# is not).
    EXPECT_EQ (KeyHarmony (0, Scale::major, 3, true).semitonesFor (61), 4);
    EXPECT_EQ (KeyHarmony (9, Scale::harmonicMinor, 3, true).semitonesFor (67), 4);
}

namespace
{
// The MIDI note a name like "Cb4" or "B#3" stands for (the octave goes with the letter).
int midiNoteOf (const std::string& name)
{
    const std::string letters = "CDEFGAB";
    const int naturals[] = { 0, 2, 4, 5, 7, 9, 11 };
    auto pc = naturals[letters.find (name[0])];
    size_t i = 1;
    for (; i < name.size() && (name[i] == '#' || name[i] == 'b'); ++i)
        pc += name[i] == '#' ? 1 : -1;
    return 12 * (std::stoi (name.substr (i)) + 1) + pc;
}
} // namespace

TEST (KeyHarmony, NoteNamesInKnownKeys)
{
    struct Case
    {
        int midiNote, key;
        Scale scale;
        const char* name;
    };
    const Case cases[] = {
        { 60, 0, Scale::major, "C4" },          { 0, 0, Scale::major, "C-1" },          { 127, 0, Scale::major, "G9" },
        { 63, 3, Scale::major, "Eb4" },         // a third above C in Eb major
        { 68, 4, Scale::major, "G#4" },         // a third above E in E major
        { 65, 1, Scale::major, "E#4" },         { 60, 1, Scale::major, "B#3" },         { 72, 1, Scale::major, "B#4" },
        { 59, 3, Scale::naturalMinor, "Cb4" },  { 66, 3, Scale::naturalMinor, "Gb4" },  { 64, 8, Scale::naturalMinor, "Fb4" },
        { 61, 2, Scale::harmonicMinor, "C#4" }, { 70, 2, Scale::harmonicMinor, "Bb4" }, { 68, 9, Scale::harmonicMinor, "G#4" },
        { 51, 0, Scale::dorian, "Eb3" },        { 64, 6, Scale::mixolydian, "E4" },     { 70, 6, Scale::mixolydian, "A#4" },
        // Off the scale: a natural where one fits, else the signature's accidental; the harmonic
        // minor's signature is the natural minor's.
        { 61, 3, Scale::major, "Db4" },         { 64, 3, Scale::major, "E4" },          { 70, 4, Scale::major, "A#4" },
        { 63, 2, Scale::harmonicMinor, "Eb4" }, { 70, 9, Scale::harmonicMinor, "A#4" }, { 61, 0, Scale::dorian, "Db4" },
        { 66, 5, Scale::major, "Gb4" },         { 68, 7, Scale::major, "G#4" },         { 62, 1, Scale::major, "D4" },
        { -1, 0, Scale::major, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KeyHarmony::noteName (c.midiNote, c.key, c.scale), c.name)
            << "note " << c.midiNote << ", key " << c.key << ", scale " << (int) c.scale;
}

TEST (KeyHarmony, EveryNoteNameSoundsItsNoteAndEveryScaleUsesEachLetterOnce)
{
    for (int key = 0; key < 12; ++key)
        for (int s = 0; s < KeyHarmony::numScales; ++s)
        {
            std::string letters;
            for (int note = 0; note < 128; ++note)
            {
                const auto name = KeyHarmony::noteName (note, key, kAllScales[s]);
                ASSERT_EQ (midiNoteOf (name), note) << name << " in key " << key << " " << kScaleNames[s];
                if (note >= 60 && note < 72 && KeyHarmony (key, kAllScales[s], 3, true).isInScale (note))
                    letters += name[0];
            }
            std::sort (letters.begin(), letters.end());
            EXPECT_EQ (letters, "ABCDEFG") << "key " << key << " " << kScaleNames[s];
            EXPECT_EQ (KeyHarmony::noteName (60 + key, key, kAllScales[s]).substr (0, std::strlen (kKeys[key])), kKeys[key])
                << "the key note as the key parameter spells it";
        }
}
