#pragma once

#include "KeyParameters.h"
#include "KeyVoices.h"
#include "VoiceMix.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Harlox Key: hears the sung note and adds a low and a high voice a chosen number of steps away in
// the song's key and scale, mixed against the latency-aligned dry signal.
class ZuHarloxKeyAudioProcessor : public juce::AudioProcessor
{
public:
    ZuHarloxKeyAudioProcessor();
    ~ZuHarloxKeyAudioProcessor() override;

    // The saved state's root element and the newest format this version reads and writes.
    static constexpr const char* stateType = "HARLOXKEY";
    static constexpr int stateVersion = 1;

    struct Program
    {
        const char* name;
        int loStep, hiStep; // choice indices
        float loVolDb, hiVolDb;
    };
    static const Program kPrograms[5];

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    // A host's bypass: the input delayed by the reported latency, while the voices keep running.
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // A parameter set in a block takes effect this many samples after the block's start in its output.
    int getParameterDelaySamples() const noexcept { return voices.getChangeDelaySamples(); }
    // For the editor's read-out and tests: what the voices play now.
    const KeyVoices& getVoices() const noexcept { return voices; }

    juce::AudioProcessorValueTreeState apvts;

private:
    float raw (const juce::String& id) const noexcept { return apvts.getRawParameterValue (id)->load (std::memory_order_relaxed); }
    KeyVoices::Harmony currentHarmony() const noexcept;
    void processAudio (juce::AudioBuffer<float>& buffer, bool bypassed);

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    int currentProgram = 1;
    KeyVoices voices;
    VoiceMix mix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZuHarloxKeyAudioProcessor)
};
