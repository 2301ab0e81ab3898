// Where the stretchers compute their frames: spread over the host's blocks, not all in the same ones.
#include "AudioMeasure.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace am = audiomeasure;

TEST (FrameSchedule, ShiftersGivenDifferentPhasesComputeTheirFramesInDifferentBlocks)
{
    const auto input = am::vowel (200.0, 48000.0, 96000);

    for (const bool spread : { false, true })
    {
        auto schedule = [spread] (double phase) { return FastRubberBandPitchShifter::FrameSchedule { spread ? phase : -1.0, 0 }; };
        FastRubberBandPitchShifter a (48000, 1, 1.5f, schedule (0.0)), b (48000, 1, 1.5f, schedule (0.5));
        std::vector<float> out (64);
        int together = 0, framesOfA = 0;

        for (int pos = 0; pos + 64 <= (int) input.size(); pos += 64)
        {
            const auto before = std::make_pair (a.getFramesComputed(), b.getFramesComputed());
            const float* in = input.data() + pos;
            float* o = out.data();
            a.process (&in, &o, 64);
            b.process (&in, &o, 64);
            const bool frameA = a.getFramesComputed() > before.first, frameB = b.getFramesComputed() > before.second;
            if (pos >= 4800)
            {
                together += frameA && frameB;
                framesOfA += frameA;
            }
        }

        EXPECT_GT (framesOfA, 300);
        if (spread)
        {
            EXPECT_EQ (together, 0) << "half a frame period apart";
            EXPECT_GT (a.getFramePeriod(), 64u);
        }
        else
        {
            EXPECT_EQ (together, framesOfA) << "left alone, two shifters compute in lockstep";
        }
    }
}

TEST (FrameSchedule, TheChannelsOfAVoiceNeverComputeInTheSameBlockAlsoAfterAnIntervalChange)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int block : { 32, 64 })
        {
            ProcessorHarness h (2);
            h.processor.setNonRealtime (true); // the change comes at the same block every run
            h.prepare (rate, block);
            const auto input = am::vowel (190.0, rate, (int) (2.5 * rate));
            const auto& voices = h.processor.getVoices();
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;

            const FastRubberBandPitchShifter* shifters[2][2] {};
            long long frames[2][2] {};
            int sameBlock[2] = { 0, 0 }, framesSeen = 0;

            for (int pos = 0; pos + block <= (int) input.size(); pos += block)
            {
                if (pos == ((int) rate / block) * block)
                    h.set (hiIntervalID, 2.0f);

                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, input.data() + pos, block);
                h.processor.processBlock (buffer, midi);

                for (int voice = 0; voice < 2; ++voice)
                {
                    bool computed[2] {}, replaced = false;
                    for (int c = 0; c < 2; ++c)
                    {
                        const auto& shifter = voices.getShifter (voice, c);
                        replaced = replaced || &shifter != shifters[voice][c];
                        computed[c] = shifter.getFramesComputed() > frames[voice][c];
                        shifters[voice][c] = &shifter;
                        frames[voice][c] = shifter.getFramesComputed();
                    }
                    // Counted from a tenth of a second on, except where a new shifter took over.
                    if (pos >= (int) (0.1 * rate) && ! replaced)
                    {
                        sameBlock[voice] += computed[0] && computed[1];
                        framesSeen += computed[0];
                    }
                }
            }

            EXPECT_FALSE (h.processor.isIntervalChangePending());
            EXPECT_GT (framesSeen, 500) << rate << " Hz, blocks of " << block;
            EXPECT_EQ (sameBlock[0], 0) << "low voice, " << rate << " Hz, blocks of " << block;
            EXPECT_EQ (sameBlock[1], 0) << "high voice, " << rate << " Hz, blocks of " << block;
        }
    }
}
