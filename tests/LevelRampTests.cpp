// Levels, mix and the host's bypass move over a short ramp instead of jumping at a block boundary,
// and the steady state is the one without ramps.
#include "AudioMeasure.h"
#include "LevelRamps.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace am = audiomeasure;

namespace
{
std::vector<float> delayed (const std::vector<float>& x, int delay)
{
    std::vector<float> y (x.size(), 0.0f);
    for (size_t i = (size_t) delay; i < x.size(); ++i)
        y[i] = x[i - (size_t) delay];
    return y;
}

std::vector<float> difference (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> d (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}
} // namespace

TEST (LevelRamps, AChangedTargetIsReachedLinearlyOverTwentyMilliseconds)
{
    LevelRamps ramps;
    ramps.prepare (48000.0, 2048, 0);
    LevelRamps::Targets targets;
    targets.fill (1.0f);
    ramps.setTargets (targets, true);
    ramps.advance (64);
    for (int level = 0; level < LevelRamps::numLevels; ++level)
        EXPECT_EQ (ramps.get ((LevelRamps::Level) level)[63], 1.0f);

    targets[LevelRamps::loGain] = 0.0f;
    ramps.setTargets (targets, false);
    ramps.advance (2048);
    const auto* lo = ramps.get (LevelRamps::loGain);
    EXPECT_NEAR (lo[0], 1.0f - 1.0f / 960.0f, 1.0e-6f);
    EXPECT_NEAR (lo[479], 0.5f, 1.0e-4f);
    EXPECT_EQ (lo[959], 0.0f);
    EXPECT_EQ (lo[2047], 0.0f);
    EXPECT_LE (am::largestStep (lo, 2048), 1.0f / 960.0f + 1.0e-5f);
    EXPECT_EQ (ramps.get (LevelRamps::hiGain)[0], 1.0f) << "an unchanged target does not move";

    ramps.setTargets (targets, false);
    ramps.advance (16);
    EXPECT_EQ (ramps.get (LevelRamps::loGain)[0], 0.0f);

    targets[LevelRamps::loGain] = 0.25f;
    ramps.setTargets (targets, true);
    ramps.advance (16);
    EXPECT_EQ (ramps.get (LevelRamps::loGain)[0], 0.25f) << "a jump takes effect at once";
}

TEST (LevelRamps, AValueSetTakesEffectTheDelayLaterAndAJumpAtOnce)
{
    LevelRamps ramps;
    ramps.prepare (48000.0, 512, 960);
    LevelRamps::Targets targets;
    targets.fill (1.0f);
    ramps.setTargets (targets, true);
    ramps.advance (512);
    EXPECT_EQ (ramps.get (LevelRamps::wet)[0], 1.0f) << "a jump leaves nothing of the old values on the way";

    // Set at sample 512: the ramp starts at 512 + 960 and takes its 960 samples.
    targets[LevelRamps::wet] = 0.0f;
    ramps.setTargets (targets, false);
    std::vector<float> wet;
    for (int block = 0; block < 8; ++block)
    {
        ramps.advance (512);
        wet.insert (wet.end(), ramps.get (LevelRamps::wet), ramps.get (LevelRamps::wet) + 512);
    }
    EXPECT_EQ (wet[959], 1.0f);
    EXPECT_NEAR (wet[960], 1.0f - 1.0f / 960.0f, 1.0e-6f);
    EXPECT_NEAR (wet[960 + 479], 0.5f, 1.0e-4f);
    EXPECT_EQ (wet[2 * 960 - 1], 0.0f);
    EXPECT_EQ (ramps.get (LevelRamps::hiGain)[511], 1.0f);
}

TEST (LevelRamps, EveryLevelParameterRampsInsteadOfStepping)
{
    struct Case
    {
        const juce::String* id;
        float from, to, mix;
    };
    // The input gain is heard through the dry path here (mix 0), which is exactly linear.
    const Case cases[] = { { &loVolID, 0.0f, -20.0f, 100.0f }, { &hiVolID, 0.0f, 6.0f, 100.0f },
                           { &inputID, 0.0f, -12.0f, 0.0f },   { &mixID, 100.0f, 30.0f, -1.0f },
                           { &outputID, 0.0f, -12.0f, 100.0f } };
    const double rate = 48000.0;
    const int block = 256, changeBlock = 100;
    const auto input = am::vowel (190.0, rate, (int) rate);

    for (const auto& c : cases)
    {
        auto render = [&] (float initial, bool change)
        {
            ProcessorHarness h (1);
            if (c.mix >= 0.0f)
                h.set (mixID, c.mix);
            h.set (*c.id, initial);
            h.prepare (rate, block);
            auto first = h.processMono ({ input.begin(), input.begin() + changeBlock * block }, block);
            if (change)
                h.set (*c.id, c.to);
            const auto second = h.processMono ({ input.begin() + changeBlock * block, input.end() }, block);
            first.insert (first.end(), second.begin(), second.end());
            return first;
        };

        // How far the change has come: the moving render against the unchanged one, relative to the
        // full difference that the new value makes when set from the start.
        const auto unchanged = render (c.from, false);
        const auto moved = difference (render (c.from, true), unchanged);
        const auto full = difference (render (c.to, false), unchanged);

        const auto t0 = (int) (std::find_if (moved.begin(), moved.end(), [] (float x) { return x != 0.0f; }) - moved.begin());
        ASSERT_LT (t0, (int) moved.size()) << *c.id;
        const auto ms = (int) (rate / 1000.0);
        auto progress = [&] (double atMs)
        {
            const auto from = t0 + (int) (atMs * ms);
            return am::rmsWindows (moved.data() + from, ms, ms)[0] / am::rmsWindows (full.data() + from, ms, ms)[0];
        };

        EXPECT_LT (progress (0.0), 0.1) << *c.id << " jumped";
        EXPECT_NEAR (progress (9.5), 0.5, 0.1) << *c.id;
        EXPECT_NEAR (progress (25.0), 1.0, 0.01) << *c.id;
        EXPECT_NEAR (progress (60.0), 1.0, 0.01) << *c.id;
    }
}

TEST (LevelRamps, OnceSettledTheMixZeroNullIsExactAgain)
{
    ProcessorHarness h (2);
    h.set (mixID, 70.0f);
    h.set (outputID, -6.0f);
    h.prepare (44100.0, 512);
    const auto input = am::noise (44100, 0.9f, 7);

    h.process ({ input, input }, { 512 });
    h.set (mixID, 0.0f);
    h.set (outputID, 0.0f);
    const auto out = h.process ({ input, input }, { 512 });

    // From one latency after the ramp, the output is the input delayed, to the bit.
    const auto settled = 2205 + 882;
    const auto expected = delayed (input, 2205);
    for (int c = 0; c < 2; ++c)
        for (size_t i = settled; i < input.size(); ++i)
            ASSERT_EQ (out[(size_t) c][i], expected[i]) << "channel " << c << ", sample " << i;
}

TEST (LevelRamps, TheFirstBlockAfterPreparationHasTheValuesInEffect)
{
    ProcessorHarness h (1);
    h.prepare (48000.0, 512);
    h.set (mixID, 0.0f); // after preparation, before the first block
    const auto input = am::noise (9600, 0.9f, 2);
    EXPECT_EQ (h.processMono (input, 512), delayed (input, 2400));
}

TEST (Bypass, TheInputDelayedByTheLatencyAndTheVoicesBackAtOnce)
{
    const double rate = 48000.0;
    const int block = 480, latency = 2400;
    const auto input = am::sine (440.0, rate, (int) (1.5 * rate), 0.5f);

    auto render = [&] (bool bypassInTheMiddle)
    {
        ProcessorHarness h (1);
        h.set (inputID, 6.0f); // a bypassed plug-in leaves the level alone
        h.set (outputID, -3.0f);
        h.prepare (rate, block);
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (1, block);
        juce::MidiBuffer midi;
        for (int b = 0; (b + 1) * block <= (int) input.size(); ++b)
        {
            buffer.copyFrom (0, 0, input.data() + b * block, block);
            if (bypassInTheMiddle && b >= 50 && b < 100)
                h.processor.processBlockBypassed (buffer, midi);
            else
                h.processor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        return out;
    };

    const auto plain = render (false), bypassed = render (true);
    // The host's bypass lands where the parameters do, a fixed delay after the block that sets it.
    ProcessorHarness probe (1);
    probe.prepare (rate, block);
    const auto delay = probe.processor.getParameterDelaySamples();
    ASSERT_GT (delay, 0);
    const auto on = 50 * block + delay, off = 100 * block + delay, ramp = (int) (0.02 * rate);
    ASSERT_EQ (bypassed[(size_t) on - 1], plain[(size_t) on - 1]);
    ASSERT_NE (bypassed[(size_t) on + 1], plain[(size_t) on + 1]);
    const auto expected = delayed (input, latency);

    for (int i = on + ramp; i < off; ++i)
        ASSERT_EQ (bypassed[(size_t) i], expected[(size_t) i]) << "sample " << i;
    // The shifters kept running: once the ramp back is over, the output is what it would have been.
    for (int i = off + ramp; i < (int) plain.size(); ++i)
        ASSERT_EQ (bypassed[(size_t) i], plain[(size_t) i]) << "sample " << i;

    // No click either way: no step between neighbouring samples larger than the signals' own.
    const auto steady = std::max (am::largestStep (plain.data() + on - 2 * ramp, 2 * ramp),
                                  am::largestStep (expected.data() + on, 2 * ramp));
    EXPECT_LE (am::largestStep (bypassed.data() + on - 10, ramp + 20), 1.2f * steady);
    EXPECT_LE (am::largestStep (bypassed.data() + off - 10, ramp + 20), 1.2f * steady);
}

TEST (LevelRamps, RealTimeBackToBackAndPacedEqualsOfflineToTheBit)
{
    // Level, mix and gain automation and the host's bypass, on a mono source in both channels: the
    // output does not depend on how the host calls, and the channels stay identical.
    const double rate = 48000.0;
    const auto input = am::vowel (190.0, rate, (int) (1.2 * rate));

    for (const int block : { 64, 512 })
    {
        const auto blocks = (int) input.size() / block;
        const std::vector<ProcessorHarness::Step> steps { { blocks / 8, &hiVolID, -9.0f },    { blocks / 4, &mixID, 40.0f },
                                                          { blocks / 4 + 1, &inputID, 6.0f }, { blocks / 2, &outputID, -4.0f },
                                                          { 5 * blocks / 8, nullptr, 1.0f },  { 3 * blocks / 4, nullptr, 0.0f },
                                                          { 7 * blocks / 8, &loVolID, 3.0f } };

        auto render = [&] (bool offline, bool paced)
        {
            ProcessorHarness h (2);
            h.processor.setNonRealtime (offline);
            h.prepare (rate, block);
            return h.processSourceInEveryChannel (input, block, paced, steps);
        };

        const auto offline = render (true, false);
        EXPECT_EQ (offline[0], offline[1]) << "blocks of " << block;
        EXPECT_EQ (render (false, false), offline) << "back to back, blocks of " << block;
        EXPECT_EQ (render (false, true), offline) << "paced, blocks of " << block;
    }
}
