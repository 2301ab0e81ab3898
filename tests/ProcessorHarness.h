#pragma once

#include "KeyProcessor.h"
#include "KeyVoices.h"
#include "PluginProcessor.h"

#include <array>
#include <vector>

// A parameter set to a real value, as a host sets it.
void setParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id, float realValue);
// Every voice of Harlox Key in the centre, as a state saved before its voices had places loads: a
// source in every channel comes out in identical channels.
void centreEveryVoice (juce::AudioProcessorValueTreeState& state);
float parameterValue (const juce::AudioProcessorValueTreeState& state, const juce::String& id);

// Both products, for what holds for either.
std::vector<const ProductSpec*> allProducts();

// What the host changes before a block: a parameter to a value, or with no parameter its bypass,
// on (1) or off (0).
struct HostStep
{
    int block;
    const juce::String* id;
    float value;
};

// A mono source in every channel, whole blocks of one size, with the steps made before their
// blocks; paced, no block is processed before its time, as a host's audio thread asks for them.
std::vector<std::vector<float>> processSourceInEveryChannel (ZuProcessorBase& processor, int numChannels,
                                                             const std::vector<float>& source,
                                                 int blockSize, bool paced, const std::vector<HostStep>& steps);

// Sets a processor's channel layout, mono or stereo, on both sides.
void setLayout (juce::AudioProcessor& processor, int numChannels);

// Drives a product's processor the way a host does: layout, parameters, preparation, blocks.
template <class Processor>
class Harness
{
public:
    using Signal = std::vector<float>;
    using Step = HostStep;

    explicit Harness (int channels = 2) : numChannels (channels) { setLayout (processor, channels); }

    void set (const juce::String& id, float realValue) { setParameter (processor.apvts, id, realValue); }
    void prepare (double sampleRate, int maxBlockSize)
    {
        preparedBlockSize = maxBlockSize;
        processor.setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
        processor.prepareToPlay (sampleRate, maxBlockSize);
    }

    // Processes every channel's signal in host blocks; blockSizes cycles when shorter than needed.
    std::vector<Signal> process (const std::vector<Signal>& input, const std::vector<int>& blockSizes);
    Signal processMono (const Signal& input, int blockSize) { return process ({ input }, { blockSize }).front(); }
    std::vector<Signal> processSourceInEveryChannel (const Signal& source, int blockSize, bool paced,
                                                     const std::vector<Step>& steps)
    {
        return ::processSourceInEveryChannel (processor, numChannels, source, blockSize, paced, steps);
    }

    int latency() const { return processor.getLatencySamples(); }

    Processor processor;
    int numChannels;
    int preparedBlockSize = 512;
};

using ProcessorHarness = Harness<ZuHarloxAudioProcessor>;
using KeyHarness = Harness<ZuHarloxKeyAudioProcessor>;

// Harlox Key with one voice (0 low, 1 high, 2, 3) sounding at a step (its Step parameter's choice
// index): the low and the high voice at -60 dB where it is another, the third and fourth Off unless
// it is one of them.
void soloKeyVoice (KeyHarness& h, int voice, float stepIndex);

// KeyVoices prepared for one channel: numSamples of the input from `at` on, each voice's output
// written to its signal from `at` on.
void processMonoKeyVoices (KeyVoices& voices, const float* input, std::array<std::vector<float>, KeyVoices::numVoices>& out,
                           size_t at, int numSamples, const KeyVoices::Harmony& harmony);

#include "BlockRunner.h"

template <class Processor>
std::vector<std::vector<float>> Harness<Processor>::process (const std::vector<Signal>& input, const std::vector<int>& blockSizes)
{
    return runInBlocks (processor, input, blockSizes);
}
