// A mono source on a stereo track, and stereo sources: the voices keep the source's place.
#include "AudioMeasure.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace am = audiomeasure;

namespace
{
using Signal = std::vector<float>;

// The value is in the parameter's own units. The block index counts from 0, and an event past the
// last whole block has no effect.
struct Event
{
    int block;
    const juce::String* id;
    float value;
};

// Stereo blocks of 256 with parameter changes set before given blocks; blocks from bypassFrom to
// bypassTo go through the host's bypass.
std::vector<Signal> render (const Signal& left, const Signal& right, double rate, bool offline,
                            const std::vector<Event>& events, int bypassFrom = -1, int bypassTo = -1)
{
    // Events and bypass limits are counted in blocks of this size, so their time in seconds
    // shrinks as the rate grows: four blocks last 46 ms at 22050 Hz and 11 ms at 96000 Hz.
    constexpr int block = 256;
    ProcessorHarness h (2);
    h.processor.setNonRealtime (offline);
    h.prepare (rate, block);

    std::vector<Signal> output (2, Signal (left.size()));
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    // Runs whole blocks only; samples left over at the end stay zero in the output.
    for (int b = 0; (b + 1) * block <= (int) left.size(); ++b)
    {
        for (const auto& e : events)
            if (e.block == b)
                h.set (*e.id, e.value);

        // The processor works in place, so the buffer holds the last block's output and must be
        // refilled before each call.
        buffer.copyFrom (0, 0, left.data() + b * block, block);
        buffer.copyFrom (1, 0, right.data() + b * block, block);
        // With the default limits of -1 no block meets both conditions, so nothing is bypassed.
        if (b >= bypassFrom && b < bypassTo)
            h.processor.processBlockBypassed (buffer, midi);
        else
            h.processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            std::copy_n (buffer.getReadPointer (c), block, output[(size_t) c].data() + b * block);
    }
    return output;
}

// Ten times the log of the mean square equals twenty times the log of the RMS. The small term
// keeps silence finite, at -300 dB. The range must not be empty, as its length is the divisor.
double rmsDb (const Signal& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return 10.0 * std::log10 (sum / (to - from) + 1e-30);
}
} // namespace

// Equality is exact, sample by sample: a difference too small to hear would still mean the two
// channels went through different arithmetic or timing.
TEST (StereoImage, AMonoSourceGivesIdenticalChannelsThroughChangesRampsAndBypass)
{
    struct Source
    {
        const char* name;
        Signal (*make) (double rate, int length);
    };
    const Source sources[] = { { "sawtooth", [] (double r, int n) { return am::sawtooth (220.0, r, n); } },
                               { "sine", [] (double r, int n) { return am::sine (220.0, r, n, 0.25f); } },
                               { "vowel", [] (double r, int n) { return am::vowel (196.0, r, n); } } };

    // Both intervals move (one while the other's change is still under way), levels ramp, and the
    // host's bypass comes and goes.
    const std::vector<Event> events { { 40, &hiIntervalID, 3.0f }, { 44, &loIntervalID, 6.0f }, { 90, &hiVolID, -9.0f },
                                      { 120, &mixID, 60.0f },     { 200, &hiIntervalID, 11.0f }, { 210, &loIntervalID, 0.0f } };

    // Each source runs at four rates, offline and in real time, because the timing of an interval
    // change may differ between the modes while the channels must still agree.
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& source : sources)
        {
            for (const bool offline : { true, false })
            {
                const auto input = source.make (rate, 256 * 300);
                const auto out = render (input, input, rate, offline, events, 150, 170);
                // Two silent channels would also be identical, so the output must first be shown
                // to hold sound.
                ASSERT_GT (am::peak (out[0].data(), (int) out[0].size()), 0.05f);

                // Stays at -1 while the channels agree; otherwise it is the index of the first
                // sample that differs, which points to the block and so to the event behind it.
                int firstDifference = -1;
                for (size_t i = 0; i < out[0].size() && firstDifference < 0; ++i)
                    if (out[0][i] != out[1][i])
                        firstDifference = (int) i;
                EXPECT_EQ (firstDifference, -1) << source.name << ", " << rate << " Hz"
                                                << (offline ? ", offline" : ", real time");
            }
        }
    }
}

TEST (StereoImage, AStereoSourceKeepsItsSideAndItsProportions)
{
    const double rate = 48000.0;
    const auto length = 256 * 280;
    const auto source = am::vowel (196.0, rate, length);
    const Signal silence (source.size(), 0.0f);
    auto scaled = [&] (float gain)
    {
        auto x = source;
        for (auto& s : x)
            s *= gain;
        return x;
    };

    struct Case
    {
        const char* name;
        Signal left, right;
        // Beyond 100 dB either way the number is a flag, not a level: its sign tells which side
        // sounds, and the other must be silent.
        double expectedLeftMinusRightDb;
    };
    // Half the amplitude is 20 log10 (0.5) = -6.02 dB and a quarter is -12.04 dB; the sign is that
    // of left minus right.
    const Case cases[] = { { "left only", source, silence, 200.0 },
                           { "right only", silence, source, -200.0 },
                           { "panned 6 dB left", source, scaled (0.5f), 6.02 },
                           { "panned 12 dB right", scaled (0.25f), source, -12.04 } };

    for (const auto& c : cases)
    {
        // The voices alone: mix at 100 %.
        const auto out = render (c.left, c.right, rate, true, {});
        // Leaves out the first half second, where the voices are still starting, and measures the
        // remaining second or so.
        const auto from = (int) (0.5 * rate), to = length;
        const auto left = rmsDb (out[0], from, to), right = rmsDb (out[1], from, to);

        if (std::abs (c.expectedLeftMinusRightDb) > 100.0)
        {
            const auto& silent = c.expectedLeftMinusRightDb > 0 ? out[1] : out[0];
            // The empty side must be exactly zero, so even faint leakage fails. The next check
            // makes sure the other side did sound.
            EXPECT_EQ (am::peak (silent.data(), (int) silent.size()), 0.0f) << c.name;
            EXPECT_GT (std::max (left, right), -30.0) << c.name;
        }
        else
        {
            EXPECT_NEAR (left - right, c.expectedLeftMinusRightDb, 0.25) << c.name;
        }
    }
}
