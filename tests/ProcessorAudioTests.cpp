/*
 * Runs whole signals through the processor by way of ProcessorHarness and compares what comes out
 * with the input, with a second run or with a measured pitch or delay. The usual order is to set
 * parameters, prepare, then process. With mix at 0 the output is the delayed input and can be
 * compared exactly; with mix at its default of 100 only the two voices remain. Where two settings
 * are compared, each has its own processor, so no audio state passes between them. Unusable blocks
 * and unsupported rates must give silence, while invalid preparation arguments must leave the
 * earlier setup working.
 */
#include "AudioMeasure.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace am = audiomeasure;

namespace
{
// Builds the expected dry output: the first samples are zero, the rest is the input moved back,
// and the end that no longer fits is dropped. A delay as long as the signal leaves only zeros.
ProcessorHarness::Signal delayed (const ProcessorHarness::Signal& x, int delay)
{
    ProcessorHarness::Signal y (x.size(), 0.0f);
    for (size_t i = (size_t) delay; i < x.size(); ++i)
        y[i] = x[i - (size_t) delay];
    return y;
}

bool allFinite (const ProcessorHarness::Signal& x)
{
    // The lambda picks the float version; std::isfinite is overloaded and cannot be passed by its
    // name alone.
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

// Mix 100 with the other voice at -60 dB: the output is essentially one voice.
ProcessorHarness::Signal oneVoice (bool low, int intervalIndex, const ProcessorHarness::Signal& input, double rate,
                                   int blockSize = 512)
{
    ProcessorHarness h (1);
    // The index is the semitones minus one, so 6 is a fifth. It is set before prepare, because an
    // interval set afterwards is first a pending change.
    h.set (low ? loIntervalID : hiIntervalID, (float) intervalIndex);
    h.set (low ? hiVolID : loVolID, -60.0f);
    h.prepare (rate, blockSize);
    return h.processMono (input, blockSize);
}
} // namespace

TEST (Processing, MixZeroIsTheInputDelayedByExactlyTheReportedLatency)
{
    struct Case
    {
        double rate;
        int channels, latency;
    };
    for (const Case c : { Case { 44100.0, 1, 2205 }, Case { 44100.0, 2, 2205 }, Case { 48000.0, 1, 2400 },
                          Case { 48000.0, 2, 2400 }, Case { 96000.0, 1, 4800 }, Case { 96000.0, 2, 4800 } })
    {
        ProcessorHarness h (c.channels);
        h.set (mixID, 0.0f);
        h.prepare (c.rate, 512);
        ASSERT_EQ (h.latency(), c.latency);

        std::vector<ProcessorHarness::Signal> input;
        // Peaks up to 1.9 go beyond full scale but stay under the output limit of 2, so the
        // samples must pass unchanged. Each channel has its own seed, so swapped channels would
        // not match.
        for (int ch = 0; ch < c.channels; ++ch)
            input.push_back (am::noise ((int) c.rate / 2, 1.9f, (unsigned) ch + 3));

        // The sizes include a single sample and a block larger than the prepared 512; neither may
        // shift the delay.
        const auto output = h.process (input, { 512, 100, 1, 2000 });
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (output[(size_t) ch], delayed (input[(size_t) ch], c.latency)) << c.rate << " Hz, channel " << ch;
    }
}

TEST (Processing, MixIsALinearCrossfadeOfDryAndTheSummedVoices)
{
    const auto input = am::vowel (180.0, 44100.0, 44100);
    auto run = [&] (float mix)
    {
        ProcessorHarness h (1);
        h.set (mixID, mix);
        h.prepare (44100.0, 512);
        return h.processMono (input, 512);
    };

    // Three processors get the same input, so their voices are identical and only the mix differs.
    const auto dry = run (0.0f), wet = run (100.0f), half = run (50.0f);
    // Guards against a silent wet signal, with which the comparison below would say nothing about
    // the voices.
    EXPECT_GT (am::peak (wet.data(), (int) wet.size()), 0.1f);
    // A dry sample of 0.4 and a wet one of 0.2 must give 0.3.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (half[i], 0.5f * dry[i] + 0.5f * wet[i], 1.0e-6f) << i;
}

TEST (Processing, VoiceVolumesScaleOnlyTheVoices)
{
    const auto input = am::vowel (180.0, 44100.0, 44100);
    auto run = [&] (float volume)
    {
        ProcessorHarness h (1);
        h.set (loVolID, volume);
        h.set (hiVolID, volume);
        h.prepare (44100.0, 512);
        return h.processMono (input, 512);
    };

    // -60 dB is a gain of 0.001, not silence, and at mix 100 no dry signal is left beside it.
    const auto full = run (0.0f), quiet = run (-60.0f);
    EXPECT_GT (am::peak (quiet.data(), (int) quiet.size()), 0.0f);
    // Both volumes move together, so the sum scales as one: 0.1 at full volume must become 0.0001,
    // and the tolerance is a thousandth of that.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (quiet[i], 0.001f * full[i], 1.0e-7f) << i;
}

TEST (Processing, EveryIntervalOfBothVoicesIsInTune)
{
    const double rate = 44100.0, frequency = 200.0;
    const auto input = am::sine (frequency, rate, (int) rate * 2);

    for (const bool low : { true, false })
    {
        for (int index = 0; index < 12; ++index)
        {
            const auto output = oneVoice (low, index, input, rate);
            // Index 6 is seven semitones: the high voice turns 200 Hz into about 299.7 Hz. Index
            // 11 on the low voice is an octave down, 100 Hz.
            const auto expected = frequency * std::exp2 ((low ? -1.0 : 1.0) * (index + 1) / 12.0);
            // Skips the first second, which holds the latency and the start of the voice.
            const auto measured = am::peakFrequency (output.data() + (int) rate, (int) rate, rate);
            EXPECT_NEAR (am::cents (measured, expected), 0.0, 5.0) << (low ? "low " : "high ") << kIntervals[index];
        }
    }
}

TEST (Processing, VoicesLineUpWithTheDryPathAtEveryRateAndInterval)
{
    // Below 44.1 kHz the stretcher's long windows blur the envelopes; the alignment holds less tightly.
    struct Case
    {
        double rate;
        std::vector<int> intervals;
        double toleranceMs;
    };
    // The shorter list takes one, seven and twelve semitones: both ends and a fifth.
    const std::vector<int> all { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, some { 0, 6, 11 };
    const Case cases[] = { { 44100.0, all, 1.0 },  { 48000.0, some, 1.0 }, { 96000.0, some, 1.0 },
                           { 192000.0, some, 1.0 }, { 22050.0, all, 2.5 },  { 32000.0, some, 2.0 },
                           { 8000.0, some, 14.0 } };

    for (const auto& c : cases)
    {
        const auto input = am::noiseBursts (c.rate, (int) (c.rate * 1.6));
        // -1 means not read yet. The first processor at this rate sets the figure, and the others,
        // low and high, must report the same.
        int latency = -1;

        for (const bool low : { true, false })
        {
            for (const auto index : c.intervals)
            {
                ProcessorHarness h (1);
                h.set (low ? loIntervalID : hiIntervalID, (float) index);
                h.set (low ? hiVolID : loVolID, -60.0f);
                h.prepare (c.rate, 512);

                // One latency figure per rate, whatever the intervals.
                if (latency < 0)
                    latency = h.latency();
                ASSERT_EQ (h.latency(), latency) << c.rate;

                const auto output = h.processMono (input, 512);
                const auto delay = am::envelopeDelay (input, output, c.rate, latency + (int) (0.1 * c.rate));
                // The dry path is delayed by exactly the reported latency, so a voice measured at
                // that delay also lines up with the dry signal. Positive values mean that the
                // voice is late.
                EXPECT_NEAR (1000.0 * (delay - latency) / c.rate, 0.0, c.toleranceMs)
                    << c.rate << " Hz, " << (low ? "low " : "high ") << kIntervals[index] << ": voice at " << delay
                    << ", latency " << latency;
            }
        }
        // At least 50 ms, with one sample of slack for rounding: 2204 at 44100 Hz.
        EXPECT_GE (latency, (int) (0.05 * c.rate + 0.5) - 1) << c.rate;
    }
}

TEST (Processing, NonFiniteInputSamplesActAsSilence)
{
    const auto clean = am::vowel (200.0, 48000.0, 48000);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (const auto value : bad)
    {
        auto poisoned = clean, zeroed = clean;
        // Two bad samples in a row and one alone, far enough into the signal that the voices are
        // already running at the last.
        for (const size_t at : { 1000u, 1001u, 20000u })
        {
            poisoned[at] = value;
            zeroed[at] = 0.0f;
        }

        for (const float mix : { 0.0f, 50.0f, 100.0f })
        {
            // One processor gets the bad values and the other gets zeros in the same places. Equal
            // output shows that a bad sample was replaced before it could reach the voices' state,
            // where it could spoil later samples too.
            ProcessorHarness a (1), b (1);
            a.set (mixID, mix);
            b.set (mixID, mix);
            a.prepare (48000.0, 256);
            b.prepare (48000.0, 256);
            const auto out = a.processMono (poisoned, 256);
            // Checked apart from the equality below, since NaN does not even equal itself and a
            // mismatch alone would not tell why.
            EXPECT_TRUE (allFinite (out)) << value << " at mix " << mix;
            EXPECT_EQ (out, b.processMono (zeroed, 256)) << value << " at mix " << mix;
        }
    }
}

TEST (Processing, OutputIsLimitedToPlusMinusTwo)
{
    ProcessorHarness h (1);
    h.set (mixID, 0.0f);
    h.set (outputID, 24.0f); // acts as a gain of 4
    h.prepare (44100.0, 512);
    const auto latency = h.latency();

    ProcessorHarness::Signal input (8000, 0.75f);
    // The sign changes at input sample 4000, which comes out at latency + 4000, so one run reaches
    // both limits.
    std::fill (input.begin() + 4000, input.end(), -0.625f);
    const auto output = h.processMono (input, 512);

    // The last sample before the input arrives, at index 2204 for a latency of 2205.
    EXPECT_EQ (output[(size_t) latency - 1], 0.0f);
    EXPECT_EQ (output[(size_t) latency + 10], 2.0f);      // 3.0 limited
    EXPECT_EQ (output[(size_t) latency + 4000], -2.0f);   // -2.5 limited

    ProcessorHarness g (1);
    g.set (mixID, 0.0f);
    g.set (inputID, 24.0f); // also a gain of 4, like +12.04 dB
    g.prepare (44100.0, 512);
    // 0.25 * 4 = 1.0 stays below the limit, so this shows the gain itself.
    const auto boosted = g.processMono (ProcessorHarness::Signal (4000, 0.25f), 512);
    EXPECT_FLOAT_EQ (boosted[(size_t) latency + 10], 1.0f);
}

TEST (Processing, HostBlocksUpTo8192AreProcessedAndLargerOnesAreSilent)
{
    const auto input = am::noise (8193, 0.5f);

    ProcessorHarness h (1);
    h.set (mixID, 0.0f);
    h.prepare (44100.0, 512);
    // 8192 is far above the prepared 512 but still accepted, and the dry signal keeps its delay.
    const auto out = h.processMono (ProcessorHarness::Signal (input.begin(), input.begin() + 8192), 8192);
    EXPECT_EQ (out, delayed (ProcessorHarness::Signal (input.begin(), input.begin() + 8192), 2205));

    ProcessorHarness g (1);
    g.set (mixID, 0.0f);
    g.prepare (44100.0, 512);
    // At mix 0 the dry signal would appear from sample 2205 on, so a peak of zero means that the
    // block was silenced as a whole.
    const auto silent = g.processMono (input, 8193);
    EXPECT_EQ (am::peak (silent.data(), (int) silent.size()), 0.0f);
}

TEST (Processing, ABlockLargerThanPreparedIsCutIntoPreparedSizes)
{
    const auto input = am::vowel (150.0, 44100.0, 20000);

    ProcessorHarness a (2), b (2);
    a.prepare (44100.0, 512);
    b.prepare (44100.0, 512);
    // A host block of 1000 is worked through as 512 and 488. Sending those sizes directly must
    // give identical samples on both channels.
    const auto whole = a.process ({ input, input }, { 1000 });
    const auto split = b.process ({ input, input }, { 512, 488 });
    EXPECT_EQ (whole, split);
}

TEST (Processing, IntervalChangeRebuildsTheVoiceKeepsTheLatencyAndBringsTheNewPitch)
{
    const double rate = 48000.0, frequency = 200.0;
    ProcessorHarness h (1);
    h.set (loVolID, -60.0f);
    // Offline, so that the change does not wait on how fast this thread runs (far faster than a host's).
    h.processor.setNonRealtime (true);
    h.prepare (rate, 480);
    const auto latency = h.latency();

    const auto input = am::sine (frequency, rate, (int) rate * 4);
    // Two seconds at the default fifth, seven semitones up, measured in the second of them.
    const auto first = h.processMono (ProcessorHarness::Signal (input.begin(), input.begin() + (int) rate * 2), 480);
    EXPECT_NEAR (am::cents (am::peakFrequency (first.data() + (int) rate, (int) rate, rate), frequency * std::exp2 (7.0 / 12.0)),
                 0.0, 5.0);

    // Index 3 is four semitones, about 252 Hz. Setting it only marks the change as pending; the
    // processing that follows carries it out.
    h.set (hiIntervalID, 3.0f); // M3
    EXPECT_TRUE (h.processor.isIntervalChangePending());
    const auto second = h.processMono (ProcessorHarness::Signal (input.begin() + (int) rate * 2, input.end()), 480);
    EXPECT_FALSE (h.processor.isIntervalChangePending());
    EXPECT_EQ (h.latency(), latency);
    // Measured in the last second, well after the change, so neither the old pitch nor the new
    // voice's start is included.
    EXPECT_NEAR (am::cents (am::peakFrequency (second.data() + (int) rate, (int) rate, rate), frequency * std::exp2 (4.0 / 12.0)),
                 0.0, 5.0);
}

TEST (Processing, SilentBeforePreparationAndAfterRelease)
{
    const auto input = am::noise (4096, 0.5f);

    ProcessorHarness h (2);
    auto out = h.process ({ input, input }, { 512 });
    // Peaks are not negative, so the sum is zero only if both channels are silent.
    EXPECT_EQ (am::peak (out[0].data(), 4096) + am::peak (out[1].data(), 4096), 0.0f);

    h.prepare (44100.0, 512);
    h.processor.releaseResources();
    out = h.process ({ input, input }, { 512 });
    EXPECT_EQ (am::peak (out[0].data(), 4096) + am::peak (out[1].data(), 4096), 0.0f);
    EXPECT_EQ (h.latency(), 2205); // the host keeps the last reported figure
}

TEST (Processing, InvalidPreparationArgumentsAreIgnored)
{
    const auto input = am::noise (10000, 0.5f);
    ProcessorHarness h (1);
    h.set (mixID, 0.0f);
    h.prepare (44100.0, 512);

    h.processor.prepareToPlay (0.0, 512);
    h.processor.prepareToPlay (-48000.0, 512);
    h.processor.prepareToPlay (48000.0, 0);
    h.processor.prepareToPlay (48000.0, 8193);

    // A rate of 48000 Hz taken over from one of these calls would have changed the latency to
    // 2400.
    EXPECT_EQ (h.latency(), 2205);
    // The audio still runs with the first setup, not just the reported figure.
    EXPECT_EQ (h.processMono (input, 512), delayed (input, 2205));
}

TEST (Processing, UnsupportedRatesReportNoLatencyAndStaySilent)
{
    for (const double rate : { 400000.0, 4000.0 })
    {
        ProcessorHarness h (1);
        // A valid preparation comes first, so the latency is 2205 before the unsupported rate has
        // to bring it down to 0.
        h.prepare (44100.0, 512);
        h.prepare (rate, 512);
        EXPECT_EQ (h.latency(), 0) << rate;
        const auto out = h.processMono (am::noise (4096, 0.5f), 512);
        EXPECT_EQ (am::peak (out.data(), 4096), 0.0f) << rate;
    }
}
