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
    // A mono source in every channel, whole blocks of one size; paced, no block is processed before
    // its time, as a host's audio thread asks for them. beforeBlock (b) makes block b's changes and
    // returns true for a block the host processes bypassed.
    std::vector<Signal> processSourceInEveryChannel (const Signal& source, int blockSize, bool paced,
                                                     const std::function<bool (int)>& beforeBlock);

    int latency() const { return processor.getLatencySamples(); }

    ZuHarloxAudioProcessor processor;
    int numChannels;
    int preparedBlockSize = 512;
};
