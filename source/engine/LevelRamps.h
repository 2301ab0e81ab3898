#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// The mix's levels as linear factors, and the bypass amount, each moving to a new value over a short
// linear ramp instead of jumping at a block boundary. Values are handed out per sample, so that every
// channel of a block sees the same ramp, and a fixed delay after they are set, so that they land where
// an interval change set at the same time is heard.
class LevelRamps
{
public:
    static constexpr double rampSeconds = 0.02;

    static constexpr int maxVoices = 4, maxPanChannels = 2;

    enum Level
    {
        loGain, // each voice's level, in the voices' order
        hiGain,
        voice3Gain,
        voice4Gain,
        inputGain,
        outputGain,
        wet,
        bypass,   // 0 processed, 1 the input delayed by the latency
        firstPan, // then each voice's factor in the left and in the right channel
        numLevels = firstPan + maxVoices * maxPanChannels
    };
    using Targets = std::array<float, numLevels>;

    // Allocates; every level starts at 0 until the first setTargets. A value set takes effect
    // delaySamples (0 ... 2 s) later.
    void prepare (double sampleRate, int maxBlockSize, int delaySamples);

    // Once per block: the values to move to; jump puts them in effect at once, with no delay. A
    // target equal to the one already set starts no ramp.
    void setTargets (const Targets& targets, bool jump) noexcept;

    // Writes every level's value for the next numSamples (1 ... maxBlockSize) samples and moves on.
    void advance (int numSamples) noexcept;

    const float* get (int level) const noexcept { return values[(size_t) level].data(); }
    static constexpr int voiceGain (int voice) noexcept { return loGain + voice; }
    static constexpr int panGain (int voice, int channel) noexcept { return firstPan + maxPanChannels * voice + channel; }

private:
    std::array<juce::SmoothedValue<float>, numLevels> ramps;
    std::array<std::vector<float>, numLevels> values;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> delay;
    int delaySamples = 0;
};
