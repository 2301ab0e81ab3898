#include "AllocationCounter.h"
#include "AudioMeasure.h"
#include "FastRubberBandPitchShifter.h"
#include "KeyProcessor.h"
#include "PitchTracker.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

TEST (RealTimeSafety, ProcessingAllocatesNothingWhileParametersMove)
{
    for (const int channels : { 1, 2 })
    {
        ProcessorHarness h (channels);
        h.prepare (48000.0, 1024);

        // A low and a high note (C5) in turn, a second each, so that the voices' formants change too; read
        // around from wherever the last block ended.
        const auto low = audiomeasure::vowel (170.0, 48000.0, 48000), high = audiomeasure::vowel (523.0, 48000.0, 48000);
        auto input = low;
        input.insert (input.end(), high.begin(), high.end());
        const auto length = (int) input.size();
        // The first 1024 samples are repeated at the end so that a block may run past the wrap.
        // With a length of 96000, a block of 300 at 95900 reads up to 96200, and the next starts
        // at 200, just where the copy left off.
        input.insert (input.end(), low.begin(), low.begin() + 1024);
        juce::AudioBuffer<float> buffer (channels, 1024);
        juce::MidiBuffer midi;
        std::mt19937 random (5);
        std::uniform_int_distribution<int> size (1, 1024);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        const juce::String* moving[] = { &loIntervalID, &loVolID, &hiIntervalID, &hiVolID, &inputID, &mixID, &outputID };

        // Automation reaches parameterChanged on the audio thread too, so it counts as well.
        long allocations = 0, frees = 0;
        for (int block = 0, pos = 0; block < 4000; ++block)
        {
            const auto n = size (random);
            // The last argument keeps the memory already held, which fits the largest block, so
            // only the visible size changes.
            buffer.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, input.data() + pos, n);
            pos = (pos + n) % length;
            auto* p = h.processor.apvts.getParameter (*moving[block % 7]);
            const auto newValue = value (random);

            allocationcounter::start();
            if (block % 7 == 0)
                p->setValueNotifyingHost (newValue);
            h.processor.processBlock (buffer, midi);
            // The counter stops before the totals are added up, and each block's counts are kept,
            // so one allocation in 4000 blocks is enough to fail.
            const auto blockCounts = allocationcounter::stop();
            allocations += blockCounts.allocations;
            frees += blockCounts.frees;
        }
        const allocationcounter::Counts counts { allocations, frees };

        EXPECT_EQ (counts.allocations, 0) << channels << " channels";
        EXPECT_EQ (counts.frees, 0) << channels << " channels";
    }
}

TEST (RealTimeSafety, IntervalChangesAllocateNothingOnTheAudioThread)
{
    const double rate = 44100.0;
    const int block = 128;
    ProcessorHarness h (2);
    h.prepare (rate, block);
    const auto input = audiomeasure::vowel (170.0, rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    // Both voices, one at a time and together; at a host's pace, so that each change completes.
    const std::pair<int, std::pair<const juce::String*, float>> changes[] = {
        { 20, { &hiIntervalID, 2.0f } },  { 120, { &loIntervalID, 4.0f } }, { 220, { &hiIntervalID, 9.0f } },
        { 220, { &loIntervalID, 0.0f } }, { 320, { &hiIntervalID, 6.0f } }, { 321, { &hiIntervalID, 7.0f } }
    };
    const auto started = std::chrono::steady_clock::now();

    for (int b = 0; b < 460; ++b)
    {
        for (const auto& [at, change] : changes)
            if (at == b)
                h.set (*change.first, change.second); // outside the count, as a host's automation would be
        // Without this wait the 460 blocks would run far faster than real time, and a change
        // prepared on another thread might not be taken up before the test ends.
        std::this_thread::sleep_until (started + std::chrono::duration<double> (b * block / rate));

        // Processing overwrites the buffer, so the same block of the vowel is copied in again each
        // time.
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input.data(), block);
        allocationcounter::start();
        h.processor.processBlock (buffer, midi);
        const auto counts = allocationcounter::stop();
        // An assertion ends the test at the first block that allocates, so the message names the
        // block where it began.
        ASSERT_EQ (counts.allocations, 0) << "block " << b;
        ASSERT_EQ (counts.frees, 0) << "block " << b;
    }

    // Clean counts prove little if the changes never took effect, so the last one must have
    // completed: nothing is pending, and the high voice is at 7, not at the 6 asked for one block
    // earlier.
    EXPECT_FALSE (h.processor.isIntervalChangePending());
    EXPECT_EQ (h.processor.getVoices().getInterval (1), 7);
}

TEST (RealTimeSafety, AChangeGivenUpIsMadeBeforeOneAskedForSinceAllocatingNothing)
{
    // A worker starved while it builds a change falls half a second behind and the change is given
    // up; it is made all the same, from the input after it, before the change asked for next.
    const double rate = 48000.0;
    const int block = 256;
    ProcessorHarness h (2);
    h.set (hiIntervalID, 3.0f);
    h.set (loVolID, -60.0f);
    h.prepare (rate, block);
    const auto input = audiomeasure::sine (1000.0, rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<int> heard; // the high voice's interval after each block, as it changes
    auto run = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input.data(), block);
            allocationcounter::start();
            h.processor.processBlock (buffer, midi);
            const auto counts = allocationcounter::stop();
            ASSERT_EQ (counts.allocations, 0);
            ASSERT_EQ (counts.frees, 0);
            const auto now = h.processor.getVoices().getInterval (1);
            if (heard.empty() || heard.back() != now)
                heard.push_back (now);
        }
    };

    run (20);
    allocationcounter::holdThreadsNamed ("Harlox voices");
    h.set (hiIntervalID, 6.0f);
    run ((int) (0.8 * rate) / block);
    h.set (hiIntervalID, 8.0f);
    run (4);
    allocationcounter::releaseHeldThreads();
    EXPECT_TRUE (h.processor.isIntervalChangePending());

    for (int b = 0; b < 2000 && h.processor.isIntervalChangePending(); ++b)
    {
        run (1);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    EXPECT_FALSE (h.processor.isIntervalChangePending());
    EXPECT_EQ (heard, (std::vector<int> { 3, 6, 8 }));
}

TEST (RealTimeSafety, AShifterAllocatesNothingOnceStartedThroughToneSilenceAndFormantChanges)
{
    // Interval changes warm the shifters they start on their input with at least one latency of
    // input on the worker; a padded shifter allocates nothing from its first call. Vowels 0.3 s long
    // with 0.3 s of silence between them: each one after a silence enters on a frame boundary. The
    // formants move with the pitch in every third block.
    using Start = FastRubberBandPitchShifter::Start;
    for (const int rate : { 8000, 16000, 22050, 32000, 44100, 48000, 96000 })
    {
        auto input = audiomeasure::vowel (170.0, rate, rate);
        for (size_t i = 0; i < input.size(); ++i)
            if ((i * 10 / (size_t) rate) % 6 >= 3)
                input[i] = 0.0f;
        for (const auto start : { Start::afterSilence, Start::onInput })
        {
            for (int semitones = -12; semitones <= 12; ++semitones)
            {
                // Zero semitones is a ratio of 1, which shifts nothing. The ends of the range are
                // ratios of 0.5 and 2.
                if (semitones == 0)
                    continue;

                FastRubberBandPitchShifter shifter (rate, 1, std::exp2 ((float) semitones / 12.0f), start);
                std::vector<float> output (input.size());
                // A shifter started on its input may allocate until it has had its latency in
                // samples. Blocks starting before that still run but are not added to the total; a
                // padded shifter is counted from its first block.
                const auto warm = start == Start::onInput ? (int) shifter.getLatencySamples() : 0;
                long allocations = 0;
                // Sizes run 512, 601, 690 and so on to 1046, then 135, so that block edges keep
                // moving against the shifter's own frames. The last block is cut to what is left.
                for (int pos = 0, block = 512, index = 0; pos < (int) input.size(); pos += block, block = block % 1000 + 89, ++index)
                {
                    const auto n = std::min (block, (int) input.size() - pos);
                    const float* in = input.data() + pos;
                    float* out = output.data() + pos;
                    // The formant switch is inside the count because it too must be free of
                    // allocations. It goes on at blocks 1, 4, 7 and off again at the block after
                    // each.
                    allocationcounter::start();
                    shifter.setFormantsFollowPitch (index % 3 == 1);
                    shifter.process (&in, &out, n);
                    const auto counts = allocationcounter::stop();
                    if (pos >= warm)
                        allocations += counts.allocations + counts.frees;
                }
                EXPECT_EQ (allocations, 0) << (start == Start::onInput ? "on its input, " : "padded, ") << rate << " Hz, "
                                           << semitones << " semitones";
            }
        }
    }
}

TEST (RealTimeSafety, PitchTrackingAllocatesNothing)
{
    PitchTracker tracker (48000.0);
    // Notes changing, noise, silence and bad values, in blocks of every size.
    std::vector<float> input;
    for (const double frequency : { 220.0, 330.0, 247.0 })
    {
        const auto tone = audiomeasure::vowel (frequency, 48000.0, 24000);
        input.insert (input.end(), tone.begin(), tone.end());
    }
    const auto noise = audiomeasure::noise (12000, 1.0f, 3);
    input.insert (input.end(), noise.begin(), noise.end());
    input.insert (input.end(), 4800, 0.0f);
    input.insert (input.end(), 480, std::nanf (""));

    long allocations = 0, frees = 0;
    int notes = 0;
    // Sizes start at one sample and grow by 37, to 38, 75 and so on, wrapping before they pass
    // 1536.
    for (size_t pos = 0, block = 1; pos < input.size(); pos += block, block = block % 1500 + 37)
    {
        const auto n = (int) std::min (block, input.size() - pos);
        allocationcounter::start();
        tracker.process (input.data() + pos, n);
        PitchTracker::Note note;
        // Notes are drained within the count, as reading them belongs to the audio thread's work
        // as well.
        while (tracker.nextNote (note))
            ++notes;
        const auto counts = allocationcounter::stop();
        allocations += counts.allocations;
        frees += counts.frees;
    }
    // Three tones, three notes: the noise, silence and NaN samples must add none. This also shows
    // that the tracker was really working while nothing was allocated.
    EXPECT_EQ (notes, 3);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}

// Offline the audio thread does all of the voices' work; in real time it queues the input for their
// worker (which runs the same code) and takes the work over where the worker falls behind.
TEST (RealTimeSafety, HarloxKeyAllocatesNothingWhileNotesEveryParameterAndTheKeyboardChange)
{
    for (const auto [channels, offline] : { std::pair { 1, true }, { 2, true }, { 2, false } })
    {
        ZuHarloxKeyAudioProcessor processor;
        processor.setNonRealtime (offline);
        processor.setPlayConfigDetails (channels, channels, 48000.0, 1024);
        processor.prepareToPlay (48000.0, 1024);

        // Every step both ways and every note of two octaves, three times over, so that each voice
        // takes each of its ratios.
        std::vector<audiomeasure::Sung> notes;
        for (int n = 0; n < 72; ++n)
            notes.push_back ({ 48 + n % 24, 0.15 });
        const auto melody = audiomeasure::sing (notes, 48000.0, 0.03, 20.0, 3).samples;

        juce::AudioBuffer<float> buffer (channels, 1024);
        juce::MidiBuffer midi;
        std::mt19937 random (7);
        std::uniform_int_distribution<int> size (1, 1024);
        // Every parameter in turn: the third and fourth voice start and stop, formants and humanize move.
        const auto& moving = keySpec().parameters;
        std::uniform_int_distribution<int> byte (0, 127), status (0, 2), channel (0, 15);
        long allocations = 0, frees = 0;
        int block = 0;
        for (int pos = 0; pos + 1024 <= (int) melody.size(); ++block)
        {
            const auto n = size (random);
            buffer.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, melody.data() + pos, n);
            pos += n;

            // Notes on and off on every channel, all notes off, and now and then a flood of them up
            // to the block's last sample.
            midi.clear();
            for (int e = 0, events = block % 17 == 0 ? 300 : 3; e < events; ++e)
            {
                const std::uint8_t kinds[] = { 0x90, 0x80, 0xb0 };
                const auto kind = kinds[status (random)];
                const auto data1 = kind == 0xb0 ? 123 : byte (random);
                midi.addEvent (juce::MidiMessage ((std::uint8_t) (kind | channel (random)), data1, byte (random)),
                               e == 0 ? n - 1 : std::uniform_int_distribution<int> (0, n - 1) (random));
            }

            allocationcounter::start();
            if (block % 13 == 0)
                processor.apvts.getParameter (*moving[(size_t) (block / 13) % moving.size()].id)
                    ->setValueNotifyingHost ((float) (block % 7) / 6.0f);
            processor.processBlock (buffer, midi);
            const auto counts = allocationcounter::stop();
            allocations += counts.allocations;
            frees += counts.frees;
        }
        EXPECT_EQ (allocations, 0) << channels << " channels" << (offline ? ", offline" : "");
        EXPECT_EQ (frees, 0) << channels << " channels" << (offline ? ", offline" : "");
    }
}
