#pragma once

#include "PluginProcessor.h"

#include <functional>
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

    int latency() const { return processor.getLatencySamples(); }

    ZuHarloxAudioProcessor processor;
    int numChannels;
    int preparedBlockSize = 512;
};
