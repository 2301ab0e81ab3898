// Both voice engines through the interface the processor shell drives: what they take, the delay
// they report, and the voices they give for a held tone in every channel.
#include "AudioMeasure.h"
#include "KeyVoices.h"
#include "VoiceShifters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// What a test expects of one engine. takesFewerChannels tells whether an engine prepared for two
// channels also accepts one.
struct EngineCase
{
    const char* name;
    // A function rather than an engine, so each test starts with a new, unprepared one whose
    // harmony is already set.
    std::function<std::unique_ptr<VoiceEngine>()> make;
    double maxRate;
    bool takesFewerChannels;
    double lowRatio, highRatio; // over a held C4
};

const double c4 = 261.6256;

// To put another engine under both tests, add an entry here. The ratios must match the harmony set
// in make: a fifth up is 7 semitones, 2^(7/12) = 1.498, or 392 Hz over C4, and E3 is 8 semitones
// below it, 2^(-8/12) = 0.63, or 165 Hz.
std::vector<EngineCase> engineCases()
{
    return {
        { "VoiceShifters",
          []
          {
              auto shifters = std::make_unique<VoiceShifters>();
              shifters->setIntervals (11, 6); // an octave down, a fifth up
              return std::unique_ptr<VoiceEngine> (std::move (shifters));
          },
          384000.0, true, 0.5, std::exp2 (7.0 / 12.0) },
        { "KeyVoices",
          []
          {
              auto voices = std::make_unique<KeyVoices>();
              voices->setHarmony ({}); // C major, a sixth below and a third above: E3 and E4 over C4
              return std::unique_ptr<VoiceEngine> (std::move (voices));
          },
          192000.0, false, std::exp2 (-8.0 / 12.0), std::exp2 (4.0 / 12.0) },
    };
}
} // namespace

// Walks one engine through its life: new, refused, prepared, released. Before prepare and after
// release it must decline to process.
TEST (VoiceEngine, EachEngineTakesWhatItIsBuiltForAndNothingElse)
{
    for (const auto& c : engineCases())
    {
        const auto engine = c.make();
        EXPECT_FALSE (engine->isPrepared()) << c.name;
        EXPECT_FALSE (engine->canProcess (2)) << c.name;
        // One percent over the limit, 387840 Hz for the first engine, must throw. The same engine
        // is then prepared with good values, so a refused call must leave it usable.
        EXPECT_THROW (engine->prepare (c.maxRate * 1.01, 2, 512), std::invalid_argument) << c.name;
        EXPECT_THROW (engine->prepare (48000.0, 0, 512), std::invalid_argument) << c.name;

        engine->prepare (48000.0, 2, 512);
        EXPECT_TRUE (engine->isPrepared()) << c.name;
        EXPECT_TRUE (engine->canProcess (2)) << c.name;
        EXPECT_EQ (engine->canProcess (1), c.takesFewerChannels) << c.name;
        EXPECT_GT (engine->getLatencySamples(), 0) << c.name;
        EXPECT_GE (engine->getChangeDelaySamples(), 0) << c.name;
        // A change cannot take longer to be heard than the sound itself takes to come through.
        EXPECT_LE (engine->getChangeDelaySamples(), engine->getLatencySamples()) << c.name;

        engine->release();
        EXPECT_FALSE (engine->isPrepared()) << c.name;
        EXPECT_FALSE (engine->canProcess (2)) << c.name;
    }
}

TEST (VoiceEngine, AHeldToneInEveryChannelGivesEachVoiceAtItsPitchInIdenticalChannels)
{
    const double rate = 48000.0;
    const int block = 256;
    const auto input = audiomeasure::sine (c4, rate, (int) rate * 2);

    for (const auto& c : engineCases())
    {
        const auto engine = c.make();
        engine->prepare (rate, 2, block);

        // Every voice the engine has, each in both channels; the first two are the low and the high voice.
        std::vector<float> out[VoiceEngine::maxVoices][2];
        std::vector<float> in[2] = { std::vector<float> ((size_t) block), std::vector<float> ((size_t) block) };
        std::vector<float> blocks[VoiceEngine::maxVoices][2];
        float* channels[VoiceEngine::maxVoices][2] {};
        float* const* voiceOut[VoiceEngine::maxVoices] {};
        for (int v = 0; v < engine->getNumVoices(); ++v)
        {
            for (int ch = 0; ch < 2; ++ch)
                channels[v][ch] = (blocks[v][ch] = in[0]).data();
            voiceOut[v] = channels[v];
        }
        for (size_t pos = 0; pos + (size_t) block <= input.size(); pos += (size_t) block)
        {
            for (auto& channel : in)
                std::copy_n (input.begin() + (long) pos, block, channel.begin());
            const float* inputs[] = { in[0].data(), in[1].data() };
            engine->process (inputs, voiceOut, 2, block);
            for (int v = 0; v < engine->getNumVoices(); ++v)
                for (int ch = 0; ch < 2; ++ch)
                    out[v][ch].insert (out[v][ch].end(), blocks[v][ch].begin(), blocks[v][ch].end());
        }
        const auto& lo = out[0];
        const auto& hi = out[1];

        EXPECT_EQ (lo[0], lo[1]) << c.name;
        EXPECT_EQ (hi[0], hi[1]) << c.name;
        // The second half, well past the latency and the note's recognition.
        const auto from = (int) rate, length = (int) lo[0].size() - from;
        EXPECT_NEAR (audiomeasure::cents (audiomeasure::peakFrequency (lo[0].data() + from, length, rate), c4 * c.lowRatio), 0.0, 10.0)
            << c.name << " low voice";
        EXPECT_NEAR (audiomeasure::cents (audiomeasure::peakFrequency (hi[0].data() + from, length, rate), c4 * c.highRatio), 0.0, 10.0)
            << c.name << " high voice";
    }
}
