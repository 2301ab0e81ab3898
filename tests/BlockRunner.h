#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// Runs one signal per channel through a processor in host blocks, as a host's audio thread does;
// blockSizes repeats when shorter than needed. Each block carries the MIDI of the track that falls
// in it, at its offset there; paced, no block is processed before its time. Returns the output,
// channel by channel.
std::vector<std::vector<float>> runInBlocks (juce::AudioProcessor& processor, const std::vector<std::vector<float>>& input,
                                             const std::vector<int>& blockSizes, const juce::MidiBuffer& track = {},
                                             bool paced = false);
