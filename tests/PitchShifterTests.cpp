/*
 * Feeds generated signals through single-channel pitch shifters and checks the accepted arguments,
 * latency, block handling, continuity, level, pitch and timing. A shifter carries its state from
 * one block to the next, so each measurement starts with a new one and sends the signal through in
 * order. The voice comes out later than its input by about the reported latency, so tests that
 * measure the sound skip or subtract that start. Scales are frequency ratios: n semitones give
 * 2^(n/12), from 0.5 for an octave down to 2 for an octave up.
 */
#include "AudioMeasure.h"
#include "FastRubberBandPitchShifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

namespace
{
// The shifter takes arrays of channel pointers. The addresses of these two parameters serve as
// arrays of length one and are valid just for the call.
void process (FastRubberBandPitchShifter& shifter, const float* in, float* out, int n)
{
    shifter.process (&in, &out, n);
}

// Output is as long as the input and no tail is flushed, so what the shifter still holds back at
// the end is not returned. The block size must be positive, or the position would not advance.
std::vector<float> run (FastRubberBandPitchShifter& shifter, const std::vector<float>& input, int blockSize)
{
    std::vector<float> output (input.size());
    for (size_t pos = 0; pos < input.size(); pos += (size_t) blockSize)
    {
        // The last block is cut to what is left: 1000 samples in blocks of 512 run as 512 and 488.
        const auto n = (int) std::min ((size_t) blockSize, input.size() - pos);
        process (shifter, input.data() + pos, output.data() + pos, n);
    }
    return output;
}
} // namespace

TEST (PitchShifter, ConstructorValidation)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        int rate;
        float scale;
        bool valid;
    };
    // Both ends of the rate range, 8000 and 384000, are valid, and so is a scale of exactly 8,
    // while zero of either sign is not. NaN compares false with everything, so a check that only
    // asks whether the scale is too small or too large would let it through.
    const Case cases[] = {
        { 0, 1.0f, false },      { 1, 1.0f, false },     { 7999, 1.0f, false },   { 8000, 1.0f, true },      { 384000, 1.0f, true },  { 384001, 1.0f, false },
        { -44100, 1.0f, false }, { 44100, 8.0f, true },  { 44100, 8.0001f, false }, { 44100, 0.0f, false },
        { 44100, -0.0f, false }, { 44100, -1.0f, false }, { 44100, inf, false },   { 44100, nan, false },
        { 44100, 0.001f, true },
    };

    for (const auto& c : cases)
    {
        if (c.valid)
        {
            EXPECT_NO_THROW (FastRubberBandPitchShifter (c.rate, 1, c.scale)) << c.rate << " " << c.scale;
            continue;
        }

        try
        {
            FastRubberBandPitchShifter shifter (c.rate, 1, c.scale);
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << "accepted " << c.rate << " " << c.scale;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), "Invalid parameters for FastRubberBandPitchShifter");
        }
        catch (...)
        {
            ADD_FAILURE() << "wrong exception type for " << c.rate << " " << c.scale;
        }
    }
}

TEST (PitchShifter, LatencyIsFiftyMillisecondsOrTheStretchersReserve)
{
    // What the plug-in reports to hosts: 50 ms, or more where the stretcher needs more reserve.
    struct Case
    {
        int rate;
        size_t latency;
    };
    // At 44100 Hz, 50 ms is 2205 samples and decides the figure. At 22050 Hz it would be about
    // 1102, so the reserve of 2048 wins. The reserve does not simply grow with the rate: 31999 Hz
    // needs 4096 and 32000 Hz only 2048. At 96001 Hz the 4800.05 samples become 4800.
    const Case cases[] = { { 8000, 2048 },   { 22050, 2048 },  { 31999, 4096 },  { 32000, 2048 },   { 44100, 2205 },
                           { 48000, 2400 },  { 96000, 4800 },  { 96001, 4800 },  { 192000, 9600 }, { 384000, 19200 } };

    for (const auto& c : cases)
        for (const auto scale : { 0.5f, 2.0f })
        {
            FastRubberBandPitchShifter shifter (c.rate, 1, scale);
            EXPECT_EQ (shifter.getSampleRate(), c.rate);
            EXPECT_EQ (shifter.getLatencySamples(), c.latency) << c.rate;
        }
}

TEST (PitchShifter, OutOfRangeBlockLengths)
{
    FastRubberBandPitchShifter shifter (44100, 1, 2.0f);
    // The marker 7.0 tells an output left alone from one that was filled with zeros.
    std::vector<float> input (8193, 0.5f), output (8193, 7.0f);

    // Lengths of zero or less write nothing. This has to be checked before the oversized call
    // below, which overwrites the markers.
    process (shifter, input.data(), output.data(), 0);
    process (shifter, input.data(), output.data(), -5);
    for (auto x : output)
        ASSERT_EQ (x, 7.0f);

    // One sample over the largest block of 8192: the whole output is silenced, including the last
    // sample.
    process (shifter, input.data(), output.data(), 8193);
    for (auto x : output)
        ASSERT_EQ (x, 0.0f);

    float* out = output.data();
    // Null channel arrays must simply return; there is no output to compare.
    shifter.process (nullptr, &out, 16);
    shifter.process (nullptr, nullptr, 16);
}

TEST (PitchShifter, WritesExactlyTheRequestedSamples)
{
    FastRubberBandPitchShifter shifter (44100, 1, 0.5f);
    const auto input = audiomeasure::sine (300.0, 44100.0, 1000);
    // One guard sample on each side of the 1000 that are written, so a write one place too early
    // or too late changes a 9.
    std::vector<float> output (1002, 9.0f);
    process (shifter, input.data(), output.data() + 1, 1000);

    EXPECT_EQ (output.front(), 9.0f);
    EXPECT_EQ (output.back(), 9.0f);
    for (int i = 1; i <= 1000; ++i)
        ASSERT_TRUE (std::isfinite (output[(size_t) i]));
}

TEST (PitchShifter, InPlaceEqualsSeparateBuffers)
{
    // Two shifters with the same settings, because one used twice would start its second pass with
    // the state of the first.
    FastRubberBandPitchShifter separate (48000, 1, 1.25f), inPlace (48000, 1, 1.25f);
    const auto input = audiomeasure::sine (523.0, 48000.0, 48000);
    const auto expected = run (separate, input, 700);

    auto buffer = input;
    for (size_t pos = 0; pos < buffer.size(); pos += 700)
    {
        const auto n = (int) std::min ((size_t) 700, buffer.size() - pos);
        process (inPlace, buffer.data() + pos, buffer.data() + pos, n);
    }
    // Exact equality: reading and writing the same memory must not change a single bit. An output
    // written before its input had been read would show here.
    EXPECT_EQ (buffer, expected);
}

TEST (PitchShifter, NoZeroFilledGapsAfterTheFirstLatencyPeriod)
{
    // The fixed seed gives the same block sizes on each run, so a failure can be repeated.
    std::mt19937 random (7);
    std::vector<int> randomSizes;
    std::uniform_int_distribution<int> size (1, 8192);
    for (int i = 0; i < 64; ++i)
        randomSizes.push_back (size (random));

    for (const int rate : { 8000, 22050, 44100, 48000, 96000, 192000, 384000 })
    {
        const auto length = (int) (rate * 1.2);
        const std::vector<float> signals[] = { audiomeasure::sine (220.0, rate, length),
                                               audiomeasure::noise (length, 0.5f),
                                               audiomeasure::vowel (150.0, rate, length) };

        // An octave down and eleven semitones up, a ratio of about 1.89.
        for (const auto scale : { 0.5f, std::exp2 (11.0f / 12.0f) })
        {
            for (const auto& input : signals)
            {
                for (const std::vector<int>& sizes : { std::vector<int> { 1 }, { 13 }, { 512 }, { 1000 }, { 8192 }, randomSizes })
                {
                    FastRubberBandPitchShifter shifter (rate, 1, scale);
                    std::vector<float> output (input.size());
                    size_t next = 0;
                    for (size_t pos = 0; pos < input.size();)
                    {
                        // The list of sizes is repeated until the input is used up, and the last
                        // block is cut to fit.
                        const auto n = std::min ((size_t) sizes[next++ % sizes.size()], input.size() - pos);
                        process (shifter, input.data() + pos, output.data() + pos, (int) n);
                        pos += n;
                    }

                    // The voice starts within a quarter latency of the latency mark (its alignment), then never stops.
                    const auto start = (long) (shifter.getLatencySamples() * 5 / 4);
                    // Looks for samples of exactly 0.0, the value that a stretch filled with
                    // silence would have; a quiet but sounding sample does not count.
                    const auto zeros = std::count (output.begin() + start, output.end(), 0.0f);
                    EXPECT_EQ (zeros, 0) << rate << " Hz, scale " << scale << ", first block " << sizes.front();
                }
            }
        }
    }
}

TEST (PitchShifter, VoicesNeverBurstAboveTwiceTheInputPeak)
{
    for (const int rate : { 8000, 16000, 22050, 31999, 44100, 48000, 96000, 96001, 192000 })
    {
        // Low rates run for three seconds and the others for one, so 8000 Hz still gives 24000
        // samples.
        const auto length = rate < 32000 ? rate * 3 : rate;
        const std::vector<float> signals[] = { audiomeasure::sine (220.0, rate, length),
                                               audiomeasure::noise (length, 1.0f, (unsigned) rate),
                                               audiomeasure::vowel (140.0, rate, length) };

        for (int semitones = -12; semitones <= 12; ++semitones)
        {
            if (semitones == 0)
                continue;

            for (const auto& input : signals)
            {
                FastRubberBandPitchShifter shifter (rate, 1, std::exp2 ((float) semitones / 12.0f));
                const auto output = run (shifter, input, 512);
                const auto inputPeak = audiomeasure::peak (input.data(), (int) input.size());
                // The bound follows the measured peak of each input, so it holds for signals of
                // different levels: an input peak of 0.5 allows 1.0.
                EXPECT_LE (audiomeasure::peak (output.data(), (int) output.size()), 2.0f * inputPeak)
                    << rate << " Hz, " << semitones << " semitones, input peak " << inputPeak;
            }
        }
    }
}

TEST (PitchShifter, SineComesOutAtTheScaledPitchForEveryInterval)
{
    // 200 Hz, in a voice's range: formant preservation leaves a lone high sine too weak to measure.
    const double frequency = 200.0;

    // Rates from each of the shifter's three option sets (below 32 kHz, up to 96 kHz, above).
    for (const double rate : { 8000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int semitones = -12; semitones <= 12; ++semitones)
        {
            if (semitones == 0)
                continue;

            // The expected pitch below uses this same float, so its rounding does not count as a
            // tuning error.
            const auto scale = std::exp2 ((float) semitones / 12.0f);
            FastRubberBandPitchShifter shifter ((int) rate, 1, scale);
            const auto output = run (shifter, audiomeasure::sine (frequency, rate, (int) rate * 2), 512);

            // Measure the second second, long after start-up.
            const auto measured = audiomeasure::peakFrequency (output.data() + (int) rate, (int) rate, rate);
            // Cents measure a ratio, so the tolerance is equally strict at each interval: 5 cents
            // are about 0.29 Hz at 100 Hz, an octave down, and 1.16 Hz at 400 Hz, an octave up.
            EXPECT_NEAR (audiomeasure::cents (measured, frequency * scale), 0.0, 5.0)
                << rate << " Hz, " << semitones << " semitones";
        }
    }
}

TEST (PitchShifter, AShifterLinesUpWithItsInputWhicheverWayItStarts)
{
    // Bursts 260 ms apart: each one after the first enters on a frame boundary after a long silence.
    struct Case
    {
        int rate;
        double toleranceMs;
    };
    // Both ways of starting must give the same alignment, so that a voice can begin either way
    // without moving against the latency.
    for (const auto start : { FastRubberBandPitchShifter::Start::afterSilence, FastRubberBandPitchShifter::Start::onInput })
    {
        for (const auto c : { Case { 22050, 2.5 }, Case { 44100, 1.0 }, Case { 48000, 1.0 }, Case { 96000, 1.0 } })
        {
            const auto input = audiomeasure::noiseBursts (c.rate, (int) (c.rate * 1.6));
            for (int semitones = -12; semitones <= 12; ++semitones)
            {
                if (semitones == 0)
                    continue;

                FastRubberBandPitchShifter shifter (c.rate, 1, std::exp2 ((float) semitones / 12.0f), start);
                const auto latency = (int) shifter.getLatencySamples();
                const auto output = run (shifter, input, 512);
                const auto delay = audiomeasure::envelopeDelay (input, output, c.rate, latency + c.rate / 10);
                // The difference in samples is turned into milliseconds, positive when the voice
                // is late. At 44100 Hz the 1 ms allowed is about 44 samples; at 22050 Hz the 2.5
                // ms are about 55.
                EXPECT_NEAR (1000.0 * (delay - latency) / c.rate, 0.0, c.toleranceMs)
                    << (start == FastRubberBandPitchShifter::Start::onInput ? "on its input, " : "padded, ") << c.rate
                    << " Hz, " << semitones << " semitones: voice at " << delay << ", latency " << latency;
            }
        }
    }
}
