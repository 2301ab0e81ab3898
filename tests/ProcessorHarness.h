#pragma once

#include "PluginProcessor.h"

#include <vector>

// Drives a processor the way a host does: layout, parameters, preparation, blocks.
class ProcessorHarness
{
public:
    using Signal = std::vector<float>;

    explicit ProcessorHarness (int numChannels = 2);

    void set (const juce::String& id, float realValue);
    void prepare (double sampleRate, int maxBlockSize);

    // Processes every channel's signal in host blocks; blockSizes cycles when shorter than needed.
    std::vector<Signal> process (const std::vector<Signal>& input, const std::vector<int>& blockSizes);
    Signal processMono (const Signal& input, int blockSize);
    // What the host changes before a block: a parameter to a value, or with no parameter its bypass,
    // on (1) or off (0).
    struct Step
    {
        int block;
        const juce::String* id;
        float value;
    };
    // A mono source in every channel, whole blocks of one size, with the steps made before their
    // blocks; paced, no block is processed before its time, as a host's audio thread asks for them.
    std::vector<Signal> processSourceInEveryChannel (const Signal& source, int blockSize, bool paced,
                                                     const std::vector<Step>& steps);

    int latency() const { return processor.getLatencySamples(); }

    ZuHarloxAudioProcessor processor;
    int numChannels;
    int preparedBlockSize = 512;
};
