/*
 * Plain functions that let tests drive a processor without a host: they set parameters, choose a
 * channel layout and feed audio through in blocks. Parameter changes end in setParameter, which
 * takes real units and notifies as a host would. None of them prepares a processor, so the caller
 * does that before feeding blocks.
 */
#include "ProcessorHarness.h"

#include <chrono>
#include <thread>

void setParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id, float realValue)
{
    auto* p = state.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (realValue));
}

// Nothing is restored here, so the harness should still have its other settings at their defaults.
// Voices 2 and 3 match neither pass of the loop, which then turns down both the low and the high
// voice.
void soloKeyVoice (KeyHarness& h, int voice, float stepIndex)
{
    const juce::String* steps[] = { &loStepID, &hiStepID, &v3StepID, &v4StepID };
    for (int v = 0; v < 2; ++v)
        if (v != voice)
            h.set (v == 0 ? loVolID : hiVolID, -60.0f);
    h.set (*steps[voice], stepIndex);
}

void processMonoKeyVoices (KeyVoices& voices, const float* input, std::array<std::vector<float>, KeyVoices::numVoices>& out,
                           size_t at, int numSamples, const KeyVoices::Harmony& harmony)
{
    const float* in[] = { input + at };
    float* channels[KeyVoices::numVoices][1];
    // One single-channel pointer list per voice, used only during the call; each signal in out
    // must already hold at + numSamples samples.
    float* const* outputs[KeyVoices::numVoices];
    for (int v = 0; v < KeyVoices::numVoices; ++v)
    {
        channels[v][0] = out[(size_t) v].data() + at;
        outputs[v] = channels[v];
    }
    voices.process (in, outputs, numSamples, harmony);
}

void centreEveryVoice (juce::AudioProcessorValueTreeState& state)
{
    for (const auto* id : { &loPanID, &hiPanID, &v3PanID, &v4PanID })
        setParameter (state, *id, 0.0f);
}

float parameterValue (const juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    return state.getRawParameterValue (id)->load();
}

std::vector<const ProductSpec*> allProducts()
{
    return { &harloxSpec(), &keySpec() };
}

void setLayout (juce::AudioProcessor& processor, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
}

std::vector<std::vector<float>> processSourceInEveryChannel (ZuProcessorBase& processor, int numChannels,
                                                             const std::vector<float>& source,
                                                 int blockSize, bool paced, const std::vector<HostStep>& steps)
{
    std::vector<std::vector<float>> out ((size_t) numChannels);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    const auto rate = processor.getSampleRate();
    const auto started = std::chrono::steady_clock::now();
    bool bypassed = false;
    // Only whole blocks run: 1000 samples in blocks of 256 give three blocks and 768 samples out,
    // and a step for block 3 is not made.
    for (int b = 0; (b + 1) * blockSize <= (int) source.size(); ++b)
    {
        for (const auto& step : steps)
        {
            if (step.block != b)
                continue;
            if (step.id == nullptr)
                bypassed = step.value > 0.5f;
            else
                setParameter (processor.apvts, *step.id, step.value);
        }
        // Deadlines count from the start, not from the last block, so lateness does not add up: at
        // 48000 Hz, block 100 of 480 samples waits for 1 s.
        if (paced)
            std::this_thread::sleep_until (started + std::chrono::duration<double> (b * blockSize / rate));
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, 0, source.data() + b * blockSize, blockSize);
        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
        for (int c = 0; c < numChannels; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
    }
    return out;
}
