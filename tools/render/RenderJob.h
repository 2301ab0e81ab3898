#pragma once

#include "ParameterSpec.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <vector>

// A parameter set to a value at a time of the input (0: the value the render starts from).
struct ParameterChange
{
    double seconds;
    const ParameterSpec* parameter;
    float value;
};

// One offline render: what the command line asked for.
struct RenderSettings
{
    juce::File input, output;
    const ProductSpec* product = nullptr;  // the product the input runs through
    std::vector<ParameterChange> timeline; // in the order given; applied in the order of time
    juce::File notesFile;                  // where to write the notes heard, if set
    juce::File midiFile;                   // a Standard MIDI File played with the input, if set
    int blockSize = 512;
    int bitDepth = 32;
    bool keepLatency = false;
};

struct RenderSummary
{
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 inputSamples = 0, outputSamples = 0;
    int latencySamples = 0;
};

// Runs the input file through the product's processor and writes the output WAV through a
// temporary file. Returns an empty string on success, otherwise what went wrong; nothing is
// written on failure.
juce::String renderFile (const RenderSettings& settings, RenderSummary& summary,
                         const std::function<void (double)>& progress = {});
