#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// Runs one signal per channel through a processor in host blocks, as a host's audio thread does;
// blockSizes repeats when shorter than needed. Returns the output, channel by channel.
std::vector<std::vector<float>> runInBlocks (juce::AudioProcessor& processor, const std::vector<std::vector<float>>& input,
                                             const std::vector<int>& blockSizes);
