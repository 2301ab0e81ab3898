#include "AudioMeasure.h"
#include "ProcessorHarness.h"
#include "VoiceShifters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace am = audiomeasure;

TEST (Formants, EveryVoiceIsHeardAtItsNoteAndLevelFromE2ToC6)
{
    // A held vowel, each voice alone at 0 dB: its level against the input's, and its fundamental
    // against its own octave partial, no further under it than the input's is. R2 moves both with the
    // input's phases (a low voice's fundamental by up to 30 dB), so each is the power over four starts
    // in the vowel.
    const double rate = 48000.0;
    struct Case
    {
        int sung, semitones;
    };
    const Case cases[] = { { 40, -5 },  { 57, -5 }, { 64, -5 }, { 65, -9 }, { 69, -9 }, { 69, -12 }, { 79, -9 },
                           { 84, -12 }, { 48, 4 },  { 64, 3 },  { 69, 4 },  { 67, 7 },  { 76, 4 },   { 84, 3 } };

    for (const auto [sung, semitones] : cases)
    {
        const auto low = semitones < 0;
        double dryPower = 0.0, dryFundamental = 0.0, dryOctave = 0.0, wetPower = 0.0, wetFundamental = 0.0, wetOctave = 0.0;
        for (const int start : { 0, 173, 346, 519 })
        {
            const auto vowel = am::vowel (am::frequencyOf (sung), rate, 2 * (int) rate + start);
            const std::vector<float> input (vowel.begin() + start, vowel.end());
            ProcessorHarness h (1);
            h.set (low ? loIntervalID : hiIntervalID, (float) (std::abs (semitones) - 1));
            h.set (low ? hiVolID : loVolID, -60.0f);
            h.prepare (rate, 512);
            const auto output = h.processMono (input, 512);

            const auto from = (int) rate, length = (int) rate / 2;
            auto add = [&] (const float* samples, double fundamental, double& power, double& atFundamental, double& atOctave)
            {
                power += std::pow (am::rmsWindows (samples, length, length)[0], 2.0);
                atFundamental += am::tonePower (samples, length, fundamental, rate);
                atOctave += am::tonePower (samples, length, 2.0 * fundamental, rate);
            };
            add (input.data() + from, am::frequencyOf (sung), dryPower, dryFundamental, dryOctave);
            add (output.data() + from + h.latency(), am::frequencyOf (sung + semitones), wetPower, wetFundamental, wetOctave);
        }

        const auto where = ::testing::Message() << "sung " << sung << ", " << semitones << " semitones";
        EXPECT_NEAR (10.0 * std::log10 (wetPower / dryPower), 0.0, 3.0) << where;
        EXPECT_GE (10.0 * std::log10 (wetFundamental / wetOctave),
                   std::min (10.0 * std::log10 (dryFundamental / dryOctave), 0.0) - 6.0) << where;
    }
}

TEST (Formants, WithoutAClearHighNoteTheVoicesKeepTheInputsFormants)
{
    // Each voice against a shifter of its interval that always keeps the input's formants: a low
    // note, a chord and noise come out of both the same, sample for sample.
    const int rate = 48000, length = 2 * rate;
    auto chord = am::sawtooth (am::frequencyOf (72), rate, length, 0.1f);
    for (const int note : { 76, 79 })
    {
        const auto tone = am::sawtooth (am::frequencyOf (note), rate, length, 0.1f);
        for (int i = 0; i < length; ++i)
            chord[(size_t) i] += tone[(size_t) i];
    }
    const std::pair<const char*, std::vector<float>> inputs[] = { { "C4 sung", am::vowel (am::frequencyOf (60), rate, length) },
                                                                  { "C major chord on C5", chord },
                                                                  { "noise", am::noise (length, 0.5f, 7) } };
    const int loInterval = 11, hiInterval = 6, block = 512;

    for (const auto& [name, input] : inputs)
    {
        VoiceShifters voices;
        voices.prepare (rate, 1, block, loInterval, hiInterval, block);
        FastRubberBandPitchShifter lowAlone (rate, 1, VoiceShifters::ratioFor (0, loInterval)),
                                   highAlone (rate, 1, VoiceShifters::ratioFor (1, hiInterval));
        std::vector<float> lo (block), hi (block), loAlone (block), hiAlone (block);
        float largest[2] = {};
        for (int pos = 0; pos + block <= length; pos += block)
        {
            const float* in = input.data() + pos;
            float* loOut = lo.data();
            float* hiOut = hi.data();
            float* const* voiceOut[] = { &loOut, &hiOut };
            voices.process (&in, voiceOut, 1, block);
            float* out = loAlone.data();
            lowAlone.process (&in, &out, block);
            out = hiAlone.data();
            highAlone.process (&in, &out, block);
            for (int i = 0; i < block; ++i)
            {
                largest[0] = std::max (largest[0], std::abs (lo[(size_t) i] - loAlone[(size_t) i]));
                largest[1] = std::max (largest[1], std::abs (hi[(size_t) i] - hiAlone[(size_t) i]));
            }
        }
        EXPECT_EQ (largest[0], 0.0f) << name << ", low voice";
        EXPECT_EQ (largest[1], 0.0f) << name << ", high voice";
    }
}

// A vowel that steps from A3 (formants kept) to C5 (the voices' formants move): the output is the
// same to the bit whatever the host's blocks, as it is where nothing switches.
TEST (Formants, WhereTheFormantsSwitchDoesNotDependOnTheHostsBlocks)
{
    const double rate = 48000.0;
    auto input = audiomeasure::vowel (220.0, rate, 48000);
    const auto high = audiomeasure::vowel (523.25, rate, 48000);
    input.insert (input.end(), high.begin(), high.end());
    std::vector<float> first;
    for (const int block : { 512, 480, 64, 441 })
    {
        ProcessorHarness h (1);
        h.prepare (rate, block);
        const auto out = h.processMono (input, block);
        if (first.empty())
            first = out;
        else
            EXPECT_TRUE (out == first) << "blocks of " << block;
    }
}
