#pragma once

#include "LevelRamps.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// What both products do around their voices: the dry path delayed by the latency, the input as it
// came for the host's bypass, scratch buffers for the voices, and the mix of the voices, each at its
// level and place, against the dry signal with every level ramped and landing a fixed delay after it
// is set.
class VoiceMix
{
public:
    static constexpr float outputLimit = 2.0f;
    static constexpr int maxHostBlockSize = 8192;
    static constexpr int maxVoices = LevelRamps::maxVoices;

    // The levels as the parameters hold them; a voice's pan from -100 (left) to 100 (right).
    struct Levels
    {
        std::array<float, maxVoices> volDb {}, pan {};
        float inputDb = 0.0f, mixPercent = 100.0f, outputDb = 0.0f;
    };

    // A stereo output's factors for a voice at a pan: constant power, both exactly 1 in the centre.
    static std::array<float, 2> panGains (float pan) noexcept;

    // While no audio runs. Allocates; without memory for the delay lines the dry path is silent and
    // getLatencySamples() says 0.
    void prepare (double sampleRate, int numChannels, int maxBlockSize, int numVoices, int latencySamples,
                  int levelDelaySamples);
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

    // A voice's buffer: its channels' pointers, for the engine to write.
    float* const* voice (int index) noexcept { return voiceBuffers[(size_t) index].getArrayOfWritePointers(); }

private:
    using DelayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    int latencySamples = 0;
    std::vector<DelayLine> dryDelayLines;    // the input
    std::vector<DelayLine> bypassDelayLines; // the input as it came, for the host's bypass
    int numVoices = 0;
    std::array<juce::AudioBuffer<float>, maxVoices> voiceBuffers;
    std::vector<float> delayedInput;
    LevelRamps ramps;
    bool firstBlockAfterPreparation = true;
};
