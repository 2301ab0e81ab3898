#include "AudioMeasure.h"
#include "FastRubberBandPitchShifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using Stretcher = RubberBand::RubberBandStretcher;

namespace
{
void process (FastRubberBandPitchShifter& shifter, const float* in, float* out, int n)
{
    shifter.process (&in, &out, n);
}

std::vector<float> run (FastRubberBandPitchShifter& shifter, const std::vector<float>& input, int blockSize)
{
    std::vector<float> output (input.size());
    for (size_t pos = 0; pos < input.size(); pos += (size_t) blockSize)
    {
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

TEST (PitchShifter, DerivedSizesPerSampleRate)
{
    struct Case
    {
        int rate;
        size_t block, latency, buffer;
    };
    const Case cases[] = {
        { 22050, 256, 1103, 3407 },   { 44100, 512, 2205, 4765 }, { 48000, 512, 2400, 4960 },
        { 96000, 512, 4800, 7360 },   { 96001, 1024, 4800, 7872 }, { 192000, 1024, 9600, 12672 },
        { 8000, 256, 400, 2704 },     { 31999, 256, 1600, 3904 },  { 32000, 512, 1600, 4160 },
    };

    for (const auto& c : cases)
    {
        FastRubberBandPitchShifter shifter (c.rate, 1, 1.5f);
        EXPECT_EQ (shifter.getSampleRate(), c.rate);
        EXPECT_EQ (shifter.getBlockSize(), c.block) << c.rate;
        EXPECT_EQ (shifter.getLatencySamples(), c.latency) << c.rate;
        EXPECT_EQ (shifter.getBufferSize(), c.buffer) << c.rate;
    }
}

TEST (PitchShifter, OptionsPerSampleRate)
{
    const auto low = Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsMixed | Stretcher::OptionWindowLong
                   | Stretcher::OptionSmoothingOn;
    const auto mid = Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsSmooth | Stretcher::OptionWindowShort
                   | Stretcher::OptionFormantPreserved;
    const auto high = Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsSmooth
                    | Stretcher::OptionWindowShort | Stretcher::OptionSmoothingOn;

    EXPECT_EQ (FastRubberBandPitchShifter::optionsForSampleRate (8000), low);
    EXPECT_EQ (FastRubberBandPitchShifter::optionsForSampleRate (31999), low);
    EXPECT_EQ (FastRubberBandPitchShifter::optionsForSampleRate (32000), mid);
    EXPECT_EQ (FastRubberBandPitchShifter::optionsForSampleRate (96000), mid);
    EXPECT_EQ (FastRubberBandPitchShifter::optionsForSampleRate (96001), high);
    EXPECT_EQ (FastRubberBandPitchShifter::optionsForSampleRate (384000), high);
}

TEST (PitchShifter, OutOfRangeBlockLengths)
{
    FastRubberBandPitchShifter shifter (44100, 1, 2.0f);
    std::vector<float> input (8193, 0.5f), output (8193, 7.0f);

    process (shifter, input.data(), output.data(), 0);
    process (shifter, input.data(), output.data(), -5);
    for (auto x : output)
        ASSERT_EQ (x, 7.0f);

    process (shifter, input.data(), output.data(), 8193);
    for (auto x : output)
        ASSERT_EQ (x, 0.0f);

    float* out = output.data();
    shifter.process (nullptr, &out, 16);
    shifter.process (nullptr, nullptr, 16);
}

TEST (PitchShifter, WritesExactlyTheRequestedSamples)
{
    FastRubberBandPitchShifter shifter (44100, 1, 0.5f);
    const auto input = audiomeasure::sine (300.0, 44100.0, 1000);
    std::vector<float> output (1002, 9.0f);
    process (shifter, input.data(), output.data() + 1, 1000);

    EXPECT_EQ (output.front(), 9.0f);
    EXPECT_EQ (output.back(), 9.0f);
    for (int i = 1; i <= 1000; ++i)
        ASSERT_TRUE (std::isfinite (output[(size_t) i]));
}

TEST (PitchShifter, InPlaceEqualsSeparateBuffers)
{
    FastRubberBandPitchShifter separate (48000, 1, 1.25f), inPlace (48000, 1, 1.25f);
    const auto input = audiomeasure::sine (523.0, 48000.0, 48000);
    const auto expected = run (separate, input, 700);

    auto buffer = input;
    for (size_t pos = 0; pos < buffer.size(); pos += 700)
    {
        const auto n = (int) std::min ((size_t) 700, buffer.size() - pos);
        process (inPlace, buffer.data() + pos, buffer.data() + pos, n);
    }
    EXPECT_EQ (buffer, expected);
}

TEST (PitchShifter, SineComesOutAtTheScaledPitchForEveryInterval)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        for (int semitones = -12; semitones <= 12; ++semitones)
        {
            if (semitones == 0)
                continue;

            const auto scale = std::exp2 ((float) semitones / 12.0f);
            FastRubberBandPitchShifter shifter ((int) rate, 1, scale);
            const auto output = run (shifter, audiomeasure::sine (440.0, rate, (int) rate * 2), 512);

            // Measure the second second, long after start-up.
            const auto frequency = audiomeasure::peakFrequency (output.data() + (int) rate, (int) rate, rate);
            EXPECT_NEAR (audiomeasure::cents (frequency, 440.0 * scale), 0.0, 5.0)
                << rate << " Hz, " << semitones << " semitones";
        }
    }
}
