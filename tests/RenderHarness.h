/*
 * Gives each renderer test the same path: write an input into a folder of its own, parse a command
 * line, render, and read the output back as samples. The folder lives as long as its object, so
 * files must be read before it goes out of scope. Helpers that return a value use EXPECT checks,
 * because ASSERT can only return from a void function.
 */
#pragma once

// What the renderer's tests share: a scratch folder, WAV files written and read, and a render run
// from a command line.
#include "CommandLine.h"

#include <gtest/gtest.h>

struct TempFolder
{
    juce::TemporaryFile folder;
    TempFolder() { folder.getFile().createDirectory(); }
    // This runs before the member's own destructor, while the folder still holds files, so the
    // contents go with it.
    ~TempFolder() { folder.getFile().deleteRecursively(); }
    juce::File operator/ (const char* name) const { return folder.getFile().getChildFile (name); }
};

inline void writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double rate)
{
    // The first channel sets the length, so there must be at least one and none may be shorter.
    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels.front().size());
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom ((int) c, 0, channels[c].data(), buffer.getNumSamples());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels.size(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

inline juce::AudioBuffer<float> readWav (const juce::File& file, double& rate, int& bits)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    EXPECT_NE (reader, nullptr);
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    bits = (int) reader->bitsPerSample;
    return buffer;
}

inline std::optional<RenderSettings> parse (const juce::StringArray& args)
{
    juce::String error;
    return parseRenderArguments (args, error);
}

// Renders in.wav to out.wav in the folder with the given options and reads the result back.
inline juce::AudioBuffer<float> renderInFolder (const TempFolder& temp, juce::StringArray options, double& rate, int& bits)
{
    options.add ((temp / "in.wav").getFullPathName());
    options.add ((temp / "out.wav").getFullPathName());
    const auto settings = parse (options);
    EXPECT_TRUE (settings);
    // After a failed parse the result is an empty buffer, and the rate and bit depth are left
    // unset.
    if (! settings)
        return {};
    RenderSummary summary;
    EXPECT_EQ (renderFile (*settings, summary), "");
    return readWav (temp / "out.wav", rate, bits);
}
