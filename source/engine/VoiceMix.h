#pragma once

#include "LevelRamps.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

// What both products do around their two voices: the dry path delayed by the latency, the input as
// it came for the host's bypass, scratch buffers for the voices, and the mix of the voices against
// the dry signal with every level ramped and landing a fixed delay after it is set.
class VoiceMix
{
public:
    static constexpr float outputLimit = 2.0f;
    static constexpr int maxHostBlockSize = 8192;

    // The levels as the parameters hold them.
    struct Levels
    {
        float loVolDb, hiVolDb, inputDb, mixPercent, outputDb;
    };

    // While no audio runs. Allocates; without memory for the delay lines the dry path is silent and
    // getLatencySamples() says 0.
    void prepare (double sampleRate, int numChannels, int maxBlockSize, int latencySamples, int levelDelaySamples);
    void release();

    int getLatencySamples() const noexcept { return latencySamples; }

    // Audio thread, first thing in a host block: clears the outputs that have no input, and turns a
    // block that cannot be processed (unprepared voices or mix, too long, too many channels) into
    // silence. Returns whether the block is to be processed.
    bool acceptBlock (juce::AudioBuffer<float>& buffer, int numInputs, int numOutputs, bool voicesReady) const noexcept;

    // Audio thread, once per host block, before its sub-blocks: the levels to move to, and the
    // voices' scratch buffers sized for subBlockLength (they only grow, and only if the host's block
    // outgrew what was prepared).
    void beginBlock (const Levels& levels, bool bypassed, int numChannels, int subBlockLength);

    // Audio thread, per sub-block: the ramps' values for its numSamples; then per channel the input
    // taken in place (non-finite samples zeroed, kept for the bypass), and after the voices have
    // written their buffers, the mix written back into samples.
    void advance (int numSamples) noexcept { ramps.advance (numSamples); }
    void takeInput (int channel, float* samples, int numSamples) noexcept;
    void mixChannel (int channel, float* samples, int numSamples) noexcept;

    float* loVoice (int channel) noexcept { return loVoiceBuffer.getWritePointer (channel); }
    float* hiVoice (int channel) noexcept { return hiVoiceBuffer.getWritePointer (channel); }

private:
    using DelayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    int latencySamples = 0;
    std::vector<DelayLine> dryDelayLines;    // the input
    std::vector<DelayLine> bypassDelayLines; // the input as it came, for the host's bypass
    juce::AudioBuffer<float> loVoiceBuffer;
    juce::AudioBuffer<float> hiVoiceBuffer;
    std::vector<float> delayedInput;
    LevelRamps ramps;
    bool firstBlockAfterPreparation = true;
};
