// The sung note, as the harmony in a key follows it: generated melodies with vibrato, slides, breath
// noise in the rests, from E2 to C6, measured frame by frame against the notes that were sung.
#include "AudioMeasure.h"
#include "PitchTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
using audiomeasure::Melody;
using audiomeasure::sing;
using audiomeasure::Sung;

struct Heard
{
    std::vector<PitchTracker::Note> notes;
};

Heard track (const std::vector<float>& input, double rate, int block)
{
    PitchTracker tracker (rate);
    Heard heard;
    for (size_t pos = 0; pos < input.size(); pos += (size_t) block)
    {
        tracker.process (input.data() + pos, (int) std::min ((size_t) block, input.size() - pos));
        PitchTracker::Note note;
        while (tracker.nextNote (note))
            heard.notes.push_back (note);
    }
    return heard;
}

// The note in effect at a time, as the harmony applies recognised notes from their start on.
int noteAt (const Heard& heard, double seconds, double rate)
{
    int current = -1;
    for (const auto& note : heard.notes)
        if ((double) note.start <= seconds * rate)
            current = note.midiNote;
    return current;
}

struct Case
{
    const char* name;
    std::vector<Sung> notes;
    double rate;
};
} // namespace

TEST (PitchTracker, FollowsSungMelodiesNoteByNote)
{
    const Case cases[] = {
        { "low voice in E minor, E2 to E3", { { 40, 0.4 }, { 43, 0.3 }, { 45, 0.25 }, { -1, 0.2 }, { 47, 0.5 }, { 52, 0.6 }, { 50, 0.15 }, { 48, 0.3 } }, 48000.0 },
        { "middle voice in D major", { { 62, 0.3 }, { 64, 0.12 }, { 66, 0.2 }, { 67, 0.45 }, { -1, 0.3 }, { 69, 0.25 }, { 71, 0.6 }, { 69, 0.2 }, { 66, 0.4 } }, 44100.0 },
        { "high voice in B-flat Mixolydian, up to C6", { { 70, 0.3 }, { 74, 0.25 }, { 77, 0.2 }, { 79, 0.3 }, { -1, 0.25 }, { 82, 0.4 }, { 84, 0.35 }, { 80, 0.5 } }, 48000.0 },
        { "A harmonic minor at 96 kHz, the same note after a rest", { { 57, 0.3 }, { 59, 0.3 }, { 60, 0.2 }, { 56, 0.4 }, { -1, 0.2 }, { 56, 0.3 }, { 57, 0.6 } }, 96000.0 },
    };

    for (const auto& c : cases)
    {
        for (const double slide : { 0.03, 0.06 })
        {
            const auto melody = sing (c.notes, c.rate, slide, 40.0, 7);
            const auto heard = track (melody.samples, c.rate, 256);
            const auto label = ::testing::Message() << c.name << ", slides of " << slide * 1000.0 << " ms";

            // Every 10 ms frame inside a note, from 40 ms after its start: the right note, no octave error.
            int frames = 0, right = 0;
            for (size_t n = 0; n < melody.starts.size(); ++n)
            {
                const auto [start, expected] = melody.starts[n];
                const auto end = melody.endOf (n, c.rate);
                // Up to 10 ms before the next note, where that note's change may already fall.
                for (double t = start + 0.04; t < end - 0.01; t += 0.01, ++frames)
                    right += noteAt (heard, t, c.rate) == expected ? 1 : 0;
            }
            EXPECT_GE (right, 0.99 * frames) << label << ": " << right << " of " << frames << " frames";

            // One recognised note per change of note, none in rests, each within 10 ms of its start.
            std::vector<audiomeasure::Melody::Start> changes;
            for (const auto& s : melody.starts)
                if (changes.empty() || changes.back().midiNote != s.midiNote)
                    changes.push_back (s);
            ASSERT_EQ (heard.notes.size(), changes.size()) << label;
            for (size_t n = 0; n < changes.size(); ++n)
            {
                EXPECT_EQ (heard.notes[n].midiNote, changes[n].midiNote) << label << ", note " << n;
                EXPECT_NEAR ((double) heard.notes[n].start / c.rate, changes[n].seconds, 0.01) << label << ", note " << n;
            }
        }
    }
}

TEST (PitchTracker, VibratoHoldsOneNoteAndNoiseSilenceAndBadInputChangeNothing)
{
    const double rate = 48000.0;
    // A held A3 with a +-50 cent vibrato: one note, whatever the vibrato does.
    const auto held = sing ({ { 57, 2.0 } }, rate, 0.03, 50.0, 3);
    const auto heard = track (held.samples, rate, 512);
    ASSERT_EQ (heard.notes.size(), 1u);
    EXPECT_EQ (heard.notes[0].midiNote, 57);

    // Then inputs with no pitch: the note heard before holds, and none is added.
    std::mt19937 random (11);
    std::uniform_real_distribution<float> full (-1.0f, 1.0f);
    struct Input
    {
        const char* name;
        std::function<float (int)> sample;
    };
    const Input inputs[] = { { "silence", [] (int) { return 0.0f; } },
                             { "full-scale noise", [&] (int) { return full (random); } },
                             { "DC", [] (int) { return 0.8f; } },
                             { "NaN and infinities", [] (int i) { return i % 3 == 0 ? std::nanf ("") : (i % 3 == 1 ? INFINITY : -INFINITY); } } };
    for (const auto& input : inputs)
    {
        PitchTracker tracker (rate);
        tracker.process (held.samples.data(), (int) held.samples.size());
        PitchTracker::Note note;
        while (tracker.nextNote (note))
        {
        }
        std::vector<float> x ((size_t) rate);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = input.sample ((int) i);
        tracker.process (x.data(), (int) x.size());
        EXPECT_FALSE (tracker.nextNote (note)) << input.name << ": heard " << note.midiNote;
        EXPECT_EQ (tracker.getNote(), 57) << input.name;
    }
}

TEST (PitchTracker, BlockSizeAndResetChangeNothing)
{
    const double rate = 44100.0;
    const auto melody = sing ({ { 60, 0.3 }, { 64, 0.3 }, { -1, 0.2 }, { 67, 0.4 }, { 65, 0.3 } }, rate, 0.04, 40.0, 5);
    const auto reference = track (melody.samples, rate, 64).notes;
    ASSERT_EQ (reference.size(), 4u);
    for (const int block : { 1, 441, 512, 4096 })
    {
        const auto notes = track (melody.samples, rate, block).notes;
        ASSERT_EQ (notes.size(), reference.size()) << block;
        for (size_t n = 0; n < notes.size(); ++n)
        {
            EXPECT_EQ (notes[n].midiNote, reference[n].midiNote) << block;
            EXPECT_EQ (notes[n].start, reference[n].start) << block;
        }
    }

    // After a reset the tracker hears the same melody as a fresh one, from sample 0 on.
    PitchTracker tracker (rate);
    tracker.process (melody.samples.data(), (int) melody.samples.size());
    tracker.reset();
    tracker.process (melody.samples.data(), (int) melody.samples.size());
    PitchTracker::Note note;
    for (const auto& expected : reference)
    {
        ASSERT_TRUE (tracker.nextNote (note));
        EXPECT_EQ (note.midiNote, expected.midiNote);
        EXPECT_EQ (note.start, expected.start);
    }
    EXPECT_FALSE (tracker.nextNote (note));
}
