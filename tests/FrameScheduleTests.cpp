// Where the stretchers compute their frames: the voices at their own shares of the frame period, the
// channels of a voice together, so that the same signal in both channels gives the same voices.
#include "AudioMeasure.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace am = audiomeasure;

// Both shifters get the same input in blocks of 64, and a frame counter that rises across a
// process call marks a block in which that shifter computed. The pass with spread off is the
// control: it shows that the blocks coincide unless the phases differ.
TEST (FrameSchedule, ShiftersGivenDifferentPhasesComputeTheirFramesInDifferentBlocks)
{
    const auto input = am::vowel (200.0, 48000.0, 96000);

    for (const bool spread : { false, true })
    {
        // With spread off both shifters get -1.0 whatever phase is asked for, so their schedules
        // are equal.
        auto schedule = [spread] (double phase) { return FastRubberBandPitchShifter::FrameSchedule { spread ? phase : -1.0, 0 }; };
        FastRubberBandPitchShifter a (48000, 1, 1.5f, schedule (0.0)), b (48000, 1, 1.5f, schedule (0.5));
        std::vector<float> out (64);
        int together = 0, framesOfA = 0;

        for (int pos = 0; pos + 64 <= (int) input.size(); pos += 64)
        {
            const auto before = std::make_pair (a.getFramesComputed(), b.getFramesComputed());
            const float* in = input.data() + pos;
            // Both shifters write to the same buffer, b over a's output, because only the frame
            // counters are read.
            float* o = out.data();
            a.process (&in, &o, 64);
            b.process (&in, &o, 64);
            const bool frameA = a.getFramesComputed() > before.first, frameB = b.getFramesComputed() > before.second;
            // The first 4800 samples (75 blocks, 0.1 s) are left out of the counts, which leaves
            // 1425 of the 1500 blocks.
            if (pos >= 4800)
            {
                together += frameA && frameB;
                framesOfA += frameA;
            }
        }

        // Without enough frames from a, finding none together would prove nothing.
        EXPECT_GT (framesOfA, 300);
        if (spread)
        {
            EXPECT_EQ (together, 0) << "half a frame period apart";
            // With a period of 64 samples or less, every block could hold a frame of each shifter,
            // and the blocks could not tell the phases apart.
            EXPECT_GT (a.getFramePeriod(), 64u);
        }
        else
        {
            EXPECT_EQ (together, framesOfA) << "left alone, two shifters compute in lockstep";
        }
    }
}

TEST (FrameSchedule, TheChannelsOfAVoiceComputeTheirFramesTogetherAlsoAfterAnIntervalChange)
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
            int channelsApart = 0, framesSeen = 0;

            for (int pos = 0; pos + block <= (int) input.size(); pos += block)
            {
                // Rounded down to a block start, since pos moves in whole blocks: at 44100 Hz and
                // blocks of 32 this is 44096, while 44100 itself would never be met.
                if (pos == ((int) rate / block) * block)
                    h.set (hiIntervalID, 2.0f);

                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, input.data() + pos, block);
                h.processor.processBlock (buffer, midi);

                bool computed[2][2] {}, replaced = false;
                for (int voice = 0; voice < 2; ++voice)
                {
                    for (int c = 0; c < 2; ++c)
                    {
                        const auto& shifter = voices.getShifter (voice, c);
                        // A different address means another shifter now serves this voice and
                        // channel, so its counter can't be compared with the one stored from its
                        // predecessor. One replacement leaves the whole block out for both voices.
                        replaced = replaced || &shifter != shifters[voice][c];
                        computed[voice][c] = shifter.getFramesComputed() > frames[voice][c];
                        shifters[voice][c] = &shifter;
                        frames[voice][c] = shifter.getFramesComputed();
                    }
                }
                // Counted from a tenth of a second on, except where a new shifter took over.
                if (pos >= (int) (0.1 * rate) && ! replaced)
                {
                    for (int voice = 0; voice < 2; ++voice)
                    {
                        channelsApart += computed[voice][0] != computed[voice][1];
                        framesSeen += computed[voice][0];
                    }
                }
            }

            const auto label = ::testing::Message() << rate << " Hz, blocks of " << block;
            // Were the change still pending, the counts would not cover the shifters that follow
            // it.
            EXPECT_FALSE (h.processor.isIntervalChangePending()) << label;
            EXPECT_GT (framesSeen, 500) << label;
            EXPECT_EQ (channelsApart, 0) << label;
        }
    }
}
