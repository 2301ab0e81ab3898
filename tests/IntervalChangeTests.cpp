// Interval changes while audio runs, measured on the output as a listener hears it: no hole in the
// voice, the new interval in effect at the change point, real time and offline.
#include "AudioMeasure.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace am = audiomeasure;

namespace
{
struct Move
{
    bool low;
    int from, to;
    const char* name;
};
const Move kMoves[] = { { true, 11, 6, "low P8 to P5" },
                        { true, 6, 11, "low P5 to P8" },
                        { false, 3, 6, "high M3 to P5" },
                        { false, 6, 3, "high P5 to M3" } };

struct Rendered
{
    std::vector<float> aligned; // output moved back by the latency: sample k belongs to input sample k
    int changeAt;               // the middle of the cross-fade, in the aligned output
};

// One voice alone (the other at -60 dB), mono; the interval moves at a block boundary 0.8 s in. The
// change is heard from the parameter delay after that block's start in the output, over a 20 ms fade.
// Paced, the blocks after the change come no faster than a host's audio thread would ask for them.
Rendered renderChange (const Move& move, const std::vector<float>& input, double rate, int block, bool offline,
                       bool paced = false)
{
    ProcessorHarness h (1);
    h.set (move.low ? loIntervalID : hiIntervalID, (float) move.from);
    h.set (move.low ? hiVolID : loVolID, -60.0f);
    h.processor.setNonRealtime (offline);
    h.prepare (rate, block);
    const auto latency = h.latency();
    const auto changeAt = ((int) (0.8 * rate) / block) * block;

    std::vector<float> output (input.size());
    juce::AudioBuffer<float> buffer (1, block);
    juce::MidiBuffer midi;
    auto changed = std::chrono::steady_clock::now();

    for (int pos = 0; pos < (int) input.size(); pos += block)
    {
        if (pos == changeAt)
        {
            h.set (move.low ? loIntervalID : hiIntervalID, (float) move.to);
            changed = std::chrono::steady_clock::now();
        }
        if (paced && pos >= changeAt && pos < changeAt + (int) (0.3 * rate))
            std::this_thread::sleep_until (changed + std::chrono::duration<double> ((pos - changeAt) / rate));

        const auto n = juce::jmin (block, (int) input.size() - pos);
        buffer.setSize (1, n, false, false, true);
        buffer.copyFrom (0, 0, input.data() + pos, n);
        h.processor.processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), n, output.data() + pos);
    }

    const auto centre = changeAt + h.processor.getParameterDelaySamples() + (int) std::lround (0.01 * rate);
    return { std::vector<float> (output.begin() + latency, output.end()), centre - latency };
}

struct HoleFigures
{
    double longestMs, deepestDb;
};

// The voice's 5 ms level around the change against the lower of its steady levels before and after.
HoleFigures measureHole (const Rendered& r, double rate)
{
    const auto window = (int) std::lround (0.005 * rate);
    const auto levels = am::rmsWindows (r.aligned.data(), (int) r.aligned.size(), window);
    const auto at = r.changeAt / window;

    auto mean = [&] (int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += levels[(size_t) i];
        return sum / (to - from);
    };
    const auto steady = std::min (mean (at - 80, at - 10), mean (at + 30, at + 100));

    HoleFigures figures { 0.0, 0.0 };
    int run = 0;
    for (int i = at - 20; i < at + 30; ++i)
    {
        const auto db = 20.0 * std::log10 (levels[(size_t) i] / steady + 1e-12);
        figures.deepestDb = std::min (figures.deepestDb, db);
        run = db < -10.0 ? run + 1 : 0;
        figures.longestMs = std::max (figures.longestMs, run * 5.0);
    }
    return figures;
}

struct SettleFigures
{
    double settledMs;      // from the change point to the end of the first window from which on the old pitch is gone
    double oldShareBefore; // the smallest share of the old pitch in windows ending 15 ms before the change
};

// A 1 kHz sine through the change: the share of the old and the new pitch in 40 ms windows.
SettleFigures measureSettle (const Move& move, const Rendered& r, double rate)
{
    const auto voice = move.low ? 0 : 1;
    const auto oldFrequency = 1000.0 * VoiceShifters::ratioFor (voice, move.from);
    const auto newFrequency = 1000.0 * VoiceShifters::ratioFor (voice, move.to);
    const auto window = (int) (0.04 * rate), hop = (int) (0.0025 * rate);

    SettleFigures figures { -1.0, 1.0 };
    for (int start = r.changeAt - (int) (0.15 * rate); start < r.changeAt + (int) (0.3 * rate); start += hop)
    {
        const auto* x = r.aligned.data() + start;
        const auto oldPower = am::tonePower (x, window, oldFrequency, rate);
        const auto newPower = am::tonePower (x, window, newFrequency, rate);
        const auto oldShare = oldPower / (oldPower + newPower + 1e-30);

        if (start + window <= r.changeAt - (int) (0.015 * rate))
            figures.oldShareBefore = std::min (figures.oldShareBefore, oldShare);
        if (oldShare >= 0.01)
            figures.settledMs = 1000.0 * (start + hop + window - r.changeAt) / rate;
    }
    return figures;
}

void expectCleanChange (const Move& move, double rate, int block, bool offline, bool paced)
{
    const auto length = (int) (1.5 * rate);
    const auto holes = measureHole (renderChange (move, am::sawtooth (220.0, rate, length), rate, block, offline, paced), rate);
    const auto sine = renderChange (move, am::sine (1000.0, rate, length), rate, block, offline, paced);
    const auto settle = measureSettle (move, sine, rate);

    const auto label = ::testing::Message() << move.name << ", " << rate << " Hz, blocks of " << block
                                            << (offline ? ", offline" : ", real time") << ": hole "
                                            << holes.longestMs << " ms (deepest " << holes.deepestDb
                                            << " dB), settled after " << settle.settledMs << " ms";
    EXPECT_LE (holes.longestMs, 10.0) << label;
    EXPECT_LE (settle.settledMs, 100.0) << label;
    EXPECT_GT (settle.oldShareBefore, 0.99) << label << ": the new interval sounded before the change point";
}
} // namespace

TEST (IntervalChange, NoHoleAndTheNewIntervalAtTheChangePoint)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const int block : { 64, 512 })
            for (const auto& move : kMoves)
                expectCleanChange (move, rate, block, true, false);
}

TEST (IntervalChange, NoHoleAndTheNewIntervalAtTheChangePointInRealTime)
{
    for (const int block : { 64, 512 })
        for (const auto& move : { kMoves[0], kMoves[3] })
            expectCleanChange (move, 48000.0, block, false, true);
}

TEST (IntervalChange, OfflineRendersAreBitIdentical)
{
    auto render = []
    {
        ProcessorHarness h (2);
        h.processor.setNonRealtime (true);
        h.prepare (48000.0, 256);
        const auto input = am::vowel (180.0, 48000.0, 48000 * 3);
        std::vector<std::vector<float>> output { {}, {} };

        // Both voices, changes in neighbouring blocks and while a cross-fade is still running.
        const std::vector<HostStep> timeline { { 20, &hiIntervalID, 3.0f },  { 21, &loIntervalID, 4.0f },
                                               { 60, &hiIntervalID, 11.0f }, { 63, &hiIntervalID, 0.0f },
                                               { 120, &loIntervalID, 9.0f }, { 121, &hiIntervalID, 5.0f } };
        size_t next = 0;
        for (int block = 0; (block + 1) * 256 <= (int) input.size(); ++block)
        {
            while (next < timeline.size() && timeline[next].block == block)
                h.set (*timeline[next].id, timeline[next].value), ++next;
            const std::vector<float> slice (input.begin() + block * 256, input.begin() + (block + 1) * 256);
            const auto out = h.process ({ slice, slice }, { 256 });
            for (int c = 0; c < 2; ++c)
                output[(size_t) c].insert (output[(size_t) c].end(), out[(size_t) c].begin(), out[(size_t) c].end());
        }
        EXPECT_FALSE (h.processor.isIntervalChangePending());
        return output;
    };

    const auto first = render(), second = render();
    EXPECT_GT (am::peak (first[0].data(), (int) first[0].size()), 0.1f);
    EXPECT_EQ (first, second);
}

TEST (IntervalChange, AnIntervalMovedEveryBlockStaysBoundedAndSettlesOnTheLastValue)
{
    const double rate = 48000.0;
    const int block = 64;

    struct Pattern
    {
        const char* name;
        std::function<int (int)> valueAtBlock;
    };
    const Pattern patterns[] = { { "sweep", [] (int b) { return b % 12; } },
                                 { "two values", [] (int b) { return b % 2 == 0 ? 3 : 8; } } };

    for (const auto& pattern : patterns)
    {
        ProcessorHarness h (2);
        h.prepare (rate, block);
        const auto input = am::sine (200.0, rate, (int) (2.2 * rate));
        const auto moving = (int) (1.5 * rate) / block;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        std::vector<float> output;
        int last = -1;
        bool inRange = true;
        const auto started = std::chrono::steady_clock::now();

        // At a host's pace: one block every 1.33 ms, the interval moving with each until 1.5 s.
        for (int b = 0; (b + 1) * block <= (int) input.size(); ++b)
        {
            if (b < moving)
                h.set (hiIntervalID, (float) (last = pattern.valueAtBlock (b)));
            std::this_thread::sleep_until (started + std::chrono::duration<double> (b * block / rate));

            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input.data() + b * block, block);
            h.processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    inRange = inRange && std::isfinite (buffer.getSample (c, i)) && std::abs (buffer.getSample (c, i)) <= 2.0f;
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }

        EXPECT_TRUE (inRange) << pattern.name;
        EXPECT_FALSE (h.processor.isIntervalChangePending()) << pattern.name;

        // The last 0.2 s: the high voice at the last value and at no other.
        const auto tail = (int) (0.2 * rate);
        const auto* end = output.data() + output.size() - (size_t) tail;
        auto power = [&] (int interval) { return am::tonePower (end, tail, 200.0 * VoiceShifters::ratioFor (1, interval), rate); };
        for (int other = 0; other < 12; ++other)
            if (other != last)
            {
                EXPECT_GT (power (last), 100.0 * power (other)) << pattern.name << ", ended on " << kIntervals[last]
                                                                << ", heard " << kIntervals[other];
            }
    }
}

TEST (IntervalChange, ALevelAndAnIntervalSetInOneBlockStartTogetherAFixedDelayLater)
{
    // Hosts hand a plug-in the value for the time its block's output stands for: whatever is set in
    // a block starts moving the same number of samples into the output, interval or level.
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        for (const int block : { 64, 512 })
        {
            const auto input = am::vowel (180.0, rate, (int) (1.2 * rate));
            const auto changeBlock = (int) (0.6 * rate) / block;

            auto render = [&] (const juce::String* id, float to)
            {
                ProcessorHarness h (1);
                h.processor.setNonRealtime (true);
                h.prepare (rate, block);
                const auto first = changeBlock * block;
                auto out = h.processMono ({ input.begin(), input.begin() + first }, block);
                if (id != nullptr)
                    h.set (*id, to);
                const auto rest = h.processMono ({ input.begin() + first, input.end() }, block);
                out.insert (out.end(), rest.begin(), rest.end());
                return std::make_pair (out, h.processor.getParameterDelaySamples());
            };
            auto firstDifference = [] (const std::vector<float>& a, const std::vector<float>& b)
            {
                return (int) (std::mismatch (a.begin(), a.end(), b.begin()).first - a.begin());
            };

            const auto [still, delay] = render (nullptr, 0.0f);
            const auto expected = changeBlock * block + delay;
            EXPECT_EQ (delay, (int) std::lround (0.04 * rate));
            const auto label = ::testing::Message() << rate << " Hz, blocks of " << block;

            for (const auto* level : { &loVolID, &hiVolID, &inputID, &mixID, &outputID })
                EXPECT_EQ (firstDifference (still, render (level, -6.0f).first), expected) << label << ", " << *level;
            // The cross-fade's first sample still holds the old voice alone.
            for (const auto* interval : { &loIntervalID, &hiIntervalID })
                EXPECT_EQ (firstDifference (still, render (interval, 2.0f).first), expected + 1) << label << ", " << *interval;
        }
    }
}

TEST (IntervalChange, OnTimeChangesAtAHostsPaceEqualOfflineToTheBit)
{
    // A host's audio thread never waits for the worker, an offline render does: when every change is
    // built in time, the two hear the same, and a mono source keeps identical channels throughout.
    const double rate = 48000.0;
    const auto input = am::vowel (190.0, rate, (int) (2.4 * rate));

    for (const int block : { 64, 512 })
    {
        auto at = [&] (double seconds) { return (int) (seconds * rate) / block; };
        const std::vector<ProcessorHarness::Step> steps { { at (0.4), &hiIntervalID, 3.0f }, { at (0.9), &loIntervalID, 4.0f },
                                                          { at (1.4), &hiIntervalID, 8.0f }, { at (1.4), &loIntervalID, 0.0f } };
        int late = 0;
        auto render = [&] (bool offline)
        {
            ProcessorHarness h (2);
            h.processor.setNonRealtime (offline);
            h.prepare (rate, block);
            const auto out = h.processSourceInEveryChannel (input, block, ! offline, steps);
            EXPECT_FALSE (h.processor.isIntervalChangePending());
            late = h.processor.getVoices().getLateChanges();
            return out;
        };

        const auto offline = render (true);
        EXPECT_EQ (offline[0], offline[1]) << "blocks of " << block;
        const auto paced = render (false);
        if (late > 0)
        {
            // A slow build (sanitizers) or a busy machine: a late change is cross-faded later by design.
            std::printf ("blocks of %d: %d changes late, not compared\n", block, late);
            continue;
        }
        EXPECT_EQ (paced, offline) << "blocks of " << block;
    }
}

TEST (IntervalChange, EachChangeIsHeardBeforeTheNextWhenBlocksComeBackToBack)
{
    // A host catching up, or bouncing faster than real time without saying so, calls blocks back to
    // back: a change may come late then, but it must be heard, at the level an offline render gives
    // it, before the next change replaces it.
    const double rate = 48000.0;
    const double spacing = 0.6;
    const int intervals[] = { 3, 6, 2, 8, 4, 9 }; // the first is set before playback
    const int numChanges = 5;
    const auto input = am::sine (1000.0, rate, (int) ((0.4 + numChanges * spacing + 0.3) * rate));
    auto frequency = [] (int interval) { return 1000.0 * VoiceShifters::ratioFor (1, interval); };

    for (const int block : { 64, 512 })
    {
        auto at = [&] (int change) { return (int) ((0.4 + change * spacing) * rate) / block; };
        std::vector<ProcessorHarness::Step> steps;
        for (int change = 0; change < numChanges; ++change)
            steps.push_back ({ at (change), &hiIntervalID, (float) intervals[change + 1] });

        int planned = 0;
        auto render = [&] (bool offline)
        {
            ProcessorHarness h (2);
            h.set (hiIntervalID, (float) intervals[0]);
            h.set (loVolID, -60.0f);
            h.processor.setNonRealtime (offline);
            h.prepare (rate, block);
            planned = h.processor.getParameterDelaySamples() + (int) std::lround (0.01 * rate);
            return h.processSourceInEveryChannel (input, block, false, steps)[0];
        };
        const auto offline = render (true), backToBack = render (false);

        const auto window = (int) (0.02 * rate), step = (int) (0.0025 * rate);
        for (int change = 0; change < numChanges; ++change)
        {
            // From the change's point in the output to the next change's.
            const auto point = at (change) * block + planned;
            const auto next = change + 1 < numChanges ? at (change + 1) * block + planned : (int) input.size() - window;
            const auto old = frequency (intervals[change]), fresh = frequency (intervals[change + 1]);
            auto handover = [&] (const std::vector<float>& out)
            { return am::handover (out, point - window, next - window / 2, step, window, old, fresh, rate).centre; };
            const auto onTime = handover (offline), heard = handover (backToBack);
            const auto label = ::testing::Message() << "blocks of " << block << ", change " << change + 1;
            ASSERT_GE (onTime, 0) << label << ": not heard offline";
            ASSERT_GE (heard, 0) << label << ": not heard before the next change";
            const auto lateMs = 1000.0 * (heard - onTime) / rate;
            std::printf ("blocks of %d, change %d: heard %.1f ms late\n", block, change + 1, lateMs);

            // Past its cross-fade, the new voice is as loud as offline at the end of its stretch (where a
            // change came so late that the next follows at once, there is nothing to measure).
            const auto settled = heard + (int) (0.03 * rate);
            if (settled + window > next - window)
                continue;
            const auto db = 10.0 * std::log10 (am::tonePower (backToBack.data() + settled, window, fresh, rate)
                                                / am::tonePower (offline.data() + next - 2 * window, window, fresh, rate));
            EXPECT_NEAR (db, 0.0, 1.0) << label << ", " << lateMs << " ms late";
        }
    }
}
