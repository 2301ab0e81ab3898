// Harlox Key on a machine that cannot keep up: blocks that come late after a stall, in bursts back
// to back, or on a thread starved of CPU time. All of its voice work happens in the block that asks
// for it, so a late block is only late: the output is the offline render's, and every key, scale
// and step change set in a block lands where that block puts it.
#include "AudioMeasure.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <map>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

struct Schedule
{
    const char* name;
    bool paced;                    // no block before its time, as a host's audio thread asks for them
    std::map<int, int> stallsMs;   // block -> a stall before it, after which the overdue blocks run back to back
    int burstBlocks;               // > 0: blocks come in bursts of this many, a device period cut into host blocks
    bool starved;                  // busy threads on every core beside the audio thread
};

struct Render
{
    std::vector<std::vector<float>> output;
    int lateBlocks = 0, longestLateRun = 0;
    double worstLateMs = 0.0;
    int underruns = 0, lateChanges = 0;
    int latency = 0, changeDelay = 0;
};

struct Change
{
    int block;
    const juce::String* id;
    float value;
    int highNote; // the high voice's note over the sung C4 from then on
};

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// A held C4 and a key, scale or step change every 0.3 s, each moving the high voice, at first a
// third above in C major.
constexpr int firstHighNote = 64;
const std::vector<Change> kChanges = {
    { 150, &hiStepID, 4.0f, 69 }, // a sixth above: A4
    { 206, &scaleID, 1.0f, 68 },  // C minor: Ab4
    { 263, &keyID, 7.0f, 69 },    // G minor: A4
    { 319, &hiStepID, 6.0f, 72 }, // an octave: C5
    { 375, &hiStepID, 0.0f, 62 }, // a second: D4
};

Render render (const Schedule& schedule, const std::vector<float>& input)
{
    ZuHarloxKeyAudioProcessor processor;
    auto set = [&] (const juce::String& id, float value) { setParameter (processor.apvts, id, value); };
    set (loVolID, -60.0f);
    centreEveryVoice (processor.apvts);
    processor.setNonRealtime (! schedule.paced);
    processor.prepareToPlay (rate, blockSize);

    std::atomic<bool> stop { false };
    std::vector<std::thread> busy;
    if (schedule.starved)
        for (unsigned i = 0; i < juce::jmax (1u, std::thread::hardware_concurrency()); ++i)
            busy.emplace_back ([&stop]
                               {
                                   volatile double x = 1.0;
                                   while (! stop.load (std::memory_order_relaxed))
                                       x = x * 1.0000001 + 1e-9;
                               });

    Render result;
    result.output.assign (2, {});
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto blockTime = std::chrono::duration<double> (blockSize / rate);
    const auto period = juce::jmax (1, schedule.burstBlocks);
    const auto started = Clock::now();
    int lateRun = 0;
    for (int b = 0; (b + 1) * blockSize <= (int) input.size(); ++b)
    {
        if (schedule.paced)
        {
            if (const auto stall = schedule.stallsMs.find (b); stall != schedule.stallsMs.end())
                std::this_thread::sleep_for (std::chrono::milliseconds (stall->second));
            if (schedule.burstBlocks == 0 || b % schedule.burstBlocks == 0)
                std::this_thread::sleep_until (started + b * blockTime);
        }
        for (const auto& change : kChanges)
            if (change.block == b)
                set (*change.id, change.value);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input.data() + b * blockSize, blockSize);
        processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            result.output[(size_t) c].insert (result.output[(size_t) c].end(), buffer.getReadPointer (c),
                                              buffer.getReadPointer (c) + blockSize);

        // A host needs a block's output by the time the next period's input has come in.
        const auto due = started + (b / period + 1) * period * blockTime;
        const auto late = std::chrono::duration<double, std::milli> (Clock::now() - due).count();
        lateRun = late > 0.0 ? lateRun + 1 : 0;
        if (late > 0.0)
        {
            ++result.lateBlocks;
            result.worstLateMs = std::max (result.worstLateMs, late);
            result.longestLateRun = std::max (result.longestLateRun, lateRun);
        }
    }

    stop = true;
    for (auto& thread : busy)
        thread.join();
    processor.getVoicesWorker().waitUntilIdle();
    result.underruns = processor.getVoices().getUnderruns();
    result.lateChanges = processor.getVoices().getLateChanges();
    result.latency = processor.getLatencySamples();
    result.changeDelay = processor.getParameterDelaySamples();
    return result;
}
} // namespace

TEST (KeyLateBlocks, LateStarvedAndBurstBlocksGiveTheOfflineRenderWithEveryChangeWhereItWasSet)
{
    const auto seconds = 2.3;
    const auto input = audiomeasure::sineMelody ({ { 60, 0.2, seconds } }, rate, seconds + 0.3);

    // Stalls before a change's block (it comes late) and a few blocks before one (it comes in the
    // burst that catches up), from a little over one block to 120 ms.
    const Schedule schedules[] = {
        { "offline", false, {}, 0, false },
        { "stalls", true, { { 40, 8 }, { 150, 120 }, { 201, 60 }, { 263, 30 }, { 311, 120 }, { 375, 60 } }, 0, false },
        { "bursts of 16 blocks", true, {}, 16, false },
        { "starved", true, {}, 0, true },
    };

    std::vector<std::vector<float>> offline;
    for (const auto& schedule : schedules)
    {
        const auto result = render (schedule, input);
        if (schedule.paced)
            std::cout << std::fixed << std::setprecision (1) << schedule.name << ": " << result.output[0].size() / blockSize
                      << " blocks of " << blockSize << ", " << result.lateBlocks << " late (at most " << result.longestLateRun
                      << " in a row, the worst by " << result.worstLateMs << " ms)" << std::endl;

        EXPECT_EQ (result.output[0], result.output[1]) << schedule.name;
        EXPECT_EQ (result.underruns, 0) << schedule.name;
        EXPECT_EQ (result.lateChanges, 0) << schedule.name;
        if (! schedule.stallsMs.empty())
            EXPECT_GE (result.lateBlocks, 5) << "a stall longer than a block makes blocks late";

        // Every change is heard where the block it was set in puts it (the parameters' delay after
        // the block's start): in each stretch between two landings, the high voice plays the note it
        // was set to.
        auto landing = [&] (int block) { return (block * blockSize + result.changeDelay - result.latency) / rate; };
        const std::vector<float> aligned (result.output[0].begin() + result.latency, result.output[0].end());
        for (size_t n = 0; n <= kChanges.size(); ++n)
        {
            const audiomeasure::Note stretch { 60, n == 0 ? 0.25 : landing (kChanges[n - 1].block),
                                               n < kChanges.size() ? landing (kChanges[n].block) : seconds };
            const auto heard = audiomeasure::framesInTune (aligned, { stretch }, { n == 0 ? firstHighNote : kChanges[n - 1].highNote }, rate);
            EXPECT_TRUE (heard.atLeast (0.9, 10)) << schedule.name << ", stretch " << n << ": " << heard.right << " of " << heard.frames;
        }

        if (offline.empty())
            offline = result.output;
        else
            for (size_t i = 0; i < offline[0].size(); ++i)
                ASSERT_EQ (result.output[0][i], offline[0][i]) << schedule.name << ": sample " << i << " differs from the offline render";
    }
}
