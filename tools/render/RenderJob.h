#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// A parameter set to a value text at a time of the input.
struct ParameterChange
{
    double seconds;
    juce::String id, text;
};

// One offline render: what the command line asked for.
struct RenderSettings
{
    juce::File input, output;
    std::map<juce::String, juce::String> parameters; // parameter ID -> the parameter's own value text
    std::vector<ParameterChange> timeline;          // in the order given; applied in the order of time
    // Harmony in key: "key", "scale", "low" and "high" -> their value texts; their changes are in the
    // timeline too. Empty: the voices keep their intervals.
    std::map<juce::String, juce::String> harmony;
    juce::File notesFile; // where to write the notes heard, if set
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

// Reads the command line; returns the settings, or fills error and returns nothing.
std::optional<RenderSettings> parseRenderArguments (const juce::StringArray& args, juce::String& error);

juce::String renderUsage();

// Runs the input file through the processor and writes the output WAV through a temporary file.
// Returns an empty string on success, otherwise what went wrong; nothing is written on failure.
juce::String renderFile (const RenderSettings& settings, RenderSummary& summary,
                         const std::function<void (double)>& progress = {});
