#include "AllocationCounter.h"
#include "AudioMeasure.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <random>

TEST (RealTimeSafety, ProcessingAllocatesNothingWhileParametersMove)
{
    for (const int channels : { 1, 2 })
    {
        ProcessorHarness h (channels);
        h.prepare (48000.0, 1024);

        const auto input = audiomeasure::vowel (170.0, 48000.0, 1024);
        juce::AudioBuffer<float> buffer (channels, 1024);
        juce::MidiBuffer midi;
        std::mt19937 random (5);
        std::uniform_int_distribution<int> size (1, 1024);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        const juce::String* moving[] = { &loVolID, &hiVolID, &inputID, &mixID, &outputID };

        // Automation reaches parameterChanged on the audio thread too, so it counts as well.
        long allocations = 0, frees = 0;
        for (int block = 0; block < 4000; ++block)
        {
            const auto n = size (random);
            buffer.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, input.data(), n);
            auto* p = h.processor.apvts.getParameter (*moving[block % 5]);
            const auto newValue = value (random);

            allocationcounter::start();
            if (block % 7 == 0)
                p->setValueNotifyingHost (newValue);
            h.processor.processBlock (buffer, midi);
            const auto blockCounts = allocationcounter::stop();
            allocations += blockCounts.allocations;
            frees += blockCounts.frees;
        }
        const allocationcounter::Counts counts { allocations, frees };

        EXPECT_EQ (counts.allocations, 0) << channels << " channels";
        EXPECT_EQ (counts.frees, 0) << channels << " channels";
    }
}

TEST (RealTimeSafety, AnIntervalChangeAllocatesOnlyInTheBlockThatRebuilds)
{
    ProcessorHarness h (2);
    h.prepare (44100.0, 512);
    const auto input = audiomeasure::vowel (170.0, 44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    auto block = [&]
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input.data(), 512);
        allocationcounter::start();
        h.processor.processBlock (buffer, midi);
        return allocationcounter::stop().allocations;
    };

    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (block(), 0);

    h.set (hiIntervalID, 2.0f); // the parameter change itself happens outside the count
    EXPECT_GT (block(), 0) << "the rebuild block builds new shifters";
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (block(), 0) << "block " << i << " after the rebuild";
}
