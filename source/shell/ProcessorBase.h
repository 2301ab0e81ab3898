#pragma once

#include "ParameterSpec.h"
#include "VoiceEngine.h"
#include "VoiceMix.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// What both products' processors are: the parameters of a product's table, one mono or stereo bus
// each way, the product's voices mixed against the latency-aligned dry signal (VoiceMix), the host's
// bypass, one latency figure, factory programs and a saved state. A product supplies that table, its
// voices (handing them the settings its parameters hold) and its editor.
class ZuProcessorBase : public juce::AudioProcessor
{
public:
    ~ZuProcessorBase() override;

    const juce::String getName() const override { return product.name; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    // A host's transport stop or jump: what a product keeps of the MIDI it was sent is let go.
    void reset() override { resetMidi(); }
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    // A host's bypass: the input delayed by the reported latency, while the voices keep running.
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 0.0; }
    // A product that takes MIDI handles each message (handleMidi) at its sample.
    bool acceptsMidi() const override { return product.takesMidi; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const ProductSpec& getSpec() const noexcept { return product; }
    // A parameter set in a block takes effect this many samples after the block's start in its
    // output (a level's ramp starts there, and the voices' change is heard there).
    int getParameterDelaySamples() const noexcept { return engine.getChangeDelaySamples(); }

    static constexpr int maxChannels = 32;

private:
    // Declared before the parameter store, so that it is let go only once the store is gone.
    std::optional<juce::MessageManagerLock> messageThreadHeld;

public:
    juce::AudioProcessorValueTreeState apvts;

protected:
    // The engine is the product's own member: it is used only from prepareToPlay on.
    ZuProcessorBase (const ProductSpec& productSpec, VoiceEngine& voices);

    // Audio thread at every host block's start, and before the voices are prepared: hands the
    // voices the settings the parameters hold now.
    virtual void updateVoices() noexcept = 0;
    // Audio thread, for each MIDI message of a block, in order, before the audio from its sample on
    // (an event placed past the block comes before its last sample); the voices are then updated.
    virtual void handleMidi (const std::uint8_t*, int) noexcept {}
    virtual void resetMidi() noexcept {}

    // Audio thread: the mix's levels as the parameters hold them. Both products have the first
    // two voices' levels, the input, mix and output.
    virtual VoiceMix::Levels levels() const noexcept;

    float raw (const juce::String& id) const noexcept { return apvts.getRawParameterValue (id)->load (std::memory_order_relaxed); }

private:
    void processAudio (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool bypassed);

    const ProductSpec& product;
    VoiceEngine& engine;
    VoiceMix mix;
    int maxBlockSize = 512;
    int currentProgram;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZuProcessorBase)
};
