#include "AudioMeasure.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

// A host's three threads at once: audio processing, automation of all seven parameters, and the
// message thread restoring states and opening and closing the editor.
TEST (Concurrency, AudioAutomationStateAndEditorTogether)
{
    ProcessorHarness h (2);
    h.prepare (44100.0, 256);

    juce::MemoryBlock state;
    h.processor.getStateInformation (state);

    std::atomic<bool> running { true }, inRange { true };
    std::atomic<int> blocksDone { 0 };

    std::thread audio ([&]
    {
        const auto input = audiomeasure::noise (256, 0.9f, 4);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input.data(), 256);
            h.processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)) || std::abs (buffer.getSample (c, i)) > 2.0f)
                        inRange = false;
            ++blocksDone;
        }
    });

    std::thread automation ([&]
    {
        std::mt19937 random (8);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        const juce::String* ids[] = { &loIntervalID, &loVolID, &hiIntervalID, &hiVolID, &inputID, &mixID, &outputID };
        for (int i = 0; i < 600; ++i)
        {
            h.processor.apvts.getParameter (*ids[i % 7])->setValueNotifyingHost (value (random));
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    for (int i = 0; i < 10; ++i)
    {
        h.processor.setStateInformation (state.getData(), (int) state.getSize());
        std::unique_ptr<juce::AudioProcessorEditor> editor (h.processor.createEditor());
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    automation.join();

    // The last interval change must win even when it lands while a rebuild is under way.
    // Two whole blocks after it, whatever the machine's speed (a rebuild under a sanitizer is slow).
    h.set (hiIntervalID, 3.0f); // M3
    const auto target = blocksDone.load() + 2;
    while (blocksDone < target)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    running = false;
    audio.join();
    EXPECT_TRUE (inRange);

    // Rendered offline from here, the change still under way completes at once.
    h.processor.setNonRealtime (true);
    h.set (loVolID, -60.0f);
    h.set (hiVolID, 0.0f);
    h.set (inputID, 0.0f);
    h.set (mixID, 100.0f);
    h.set (outputID, 0.0f);
    const auto out = h.process ({ audiomeasure::sine (200.0, 44100.0, 88200), audiomeasure::sine (200.0, 44100.0, 88200) }, { 256 });
    EXPECT_FALSE (h.processor.isIntervalChangePending());
    const auto measured = audiomeasure::peakFrequency (out[0].data() + 44100, 44100, 44100.0);
    EXPECT_NEAR (audiomeasure::cents (measured, 200.0 * std::exp2 (4.0 / 12.0)), 0.0, 5.0);
}
