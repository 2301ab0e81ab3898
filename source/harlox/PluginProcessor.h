#pragma once

#include "Parameters.h"
#include "VoiceMix.h"
#include "VoiceShifters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

// Short names of the twelve intervals; index i means i + 1 semitones.
inline constexpr const char* kIntervals[12] = { "m2", "M2", "m3", "M3", "P4", "TT",
                                                "P5", "m6", "M6", "m7", "M7", "P8" };

class ZuHarloxAudioProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener
{
public:
    ZuHarloxAudioProcessor();
    ~ZuHarloxAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    // A host's bypass: the input delayed by the reported latency, while the voices keep running.
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The values the audio path works from, as last cached by parameterChanged.
    struct CachedParameters
    {
        int loIntervalIndex, hiIntervalIndex;
        float loVolDb, hiVolDb, inputDb, mixPercent, outputDb;
    };
    CachedParameters getCachedParameters() const noexcept;
    // For tests and benchmarks: the voices' shifters.
    const VoiceShifters& getVoices() const noexcept { return voices; }

    // A parameter set in a block takes effect this many samples after the block's start in its
    // output (a level's ramp starts there; an interval's cross-fade is centred there). 0 while unprepared.
    int getParameterDelaySamples() const noexcept { return voices.getChangeDelaySamples(); }

    // From an interval change until both voices play the intervals last set; false while unprepared.
    bool isIntervalChangePending() const noexcept;

    juce::AudioProcessorValueTreeState apvts;

private:
    void processAudio (juce::AudioBuffer<float>& buffer, bool bypassed);
    void processChannel (juce::AudioBuffer<float>& buffer, int channel, int pos, int len) noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    int latencySamples = 0;
    std::atomic<int> loIntervalIndex { 0 };
    std::atomic<int> hiIntervalIndex { 0 };
    std::atomic<float> loVolDb { 0.0f };
    std::atomic<float> hiVolDb { 0.0f };
    std::atomic<float> inputDb { 0.0f };
    std::atomic<float> mixPercent { 100.0f };
    std::atomic<float> outputDb { 0.0f };
    VoiceShifters voices;
    VoiceMix mix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZuHarloxAudioProcessor)
};
