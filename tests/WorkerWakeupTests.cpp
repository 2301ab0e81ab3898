// How often the voice builder threads wake: never while nothing changes, about once a block while an
// interval change is under way. Counted by the kernel (voluntary context switches), not by the code.
#include "AudioMeasure.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

namespace am = audiomeasure;

namespace
{
// Voluntary context switches of this process's voice builder threads, summed.
long builderWakeups()
{
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream comm (task.path() / "comm");
        std::string name;
        std::getline (comm, name);
        if (name.rfind ("Harlox voices", 0) != 0)
            continue;
        std::ifstream status (task.path() / "status");
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                total += std::stol (line.substr (line.find (':') + 1));
    }
    return total;
}
} // namespace

TEST (WorkerWakeups, IdleInstancesSleep)
{
    std::vector<std::unique_ptr<ProcessorHarness>> instances;
    for (int i = 0; i < 16; ++i)
    {
        instances.push_back (std::make_unique<ProcessorHarness> (2));
        instances.back()->prepare (48000.0, 512);
        instances.back()->processMono ({}, 512);
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (200)); // the threads have started and gone to sleep

    const auto before = builderWakeups();
    std::this_thread::sleep_for (std::chrono::seconds (1));
    const auto wakeups = builderWakeups() - before;

    std::cout << "16 idle instances: " << wakeups << " wake-ups in 1 s\n";
    EXPECT_LE (wakeups, 2);
}

TEST (WorkerWakeups, AboutOnceABlockDuringIntervalAutomation)
{
    const double rate = 48000.0;
    for (const int block : { 64, 512 })
    {
        ProcessorHarness h (2);
        h.prepare (rate, block);
        const auto input = am::vowel (190.0, rate, (int) (2.0 * rate));
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        // At a host's pace, the high interval moving every quarter second.
        const auto before = builderWakeups();
        const auto started = std::chrono::steady_clock::now();
        int blocks = 0;
        for (int pos = 0; pos + block <= (int) input.size(); pos += block, ++blocks)
        {
            if (pos % (int) (0.25 * rate) < block)
                h.set (hiIntervalID, (float) ((pos / (int) (0.25 * rate)) % 12));
            std::this_thread::sleep_until (started + std::chrono::duration<double> (pos / rate));
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input.data() + pos, block);
            h.processor.processBlock (buffer, midi);
        }
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        const auto perSecond = (builderWakeups() - before) / seconds;

        std::cout << "blocks of " << block << ": " << perSecond << " wake-ups a second, " << blocks / seconds
                  << " blocks a second\n";
        EXPECT_LE (perSecond, 1.2 * blocks / seconds + 50.0) << "blocks of " << block;
    }
}
