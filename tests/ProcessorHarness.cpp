#include "ProcessorHarness.h"

#include "BlockRunner.h"

#include <chrono>
#include <thread>

ProcessorHarness::ProcessorHarness (int channels) : numChannels (channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
}

void ProcessorHarness::set (const juce::String& id, float realValue)
{
    auto* p = processor.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (realValue));
}

void ProcessorHarness::prepare (double sampleRate, int maxBlockSize)
{
    preparedBlockSize = maxBlockSize;
    processor.setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
    processor.prepareToPlay (sampleRate, maxBlockSize);
}

std::vector<ProcessorHarness::Signal> ProcessorHarness::process (const std::vector<Signal>& input,
                                                                  const std::vector<int>& blockSizes)
{
    return runInBlocks (processor, input, blockSizes);
}

ProcessorHarness::Signal ProcessorHarness::processMono (const Signal& input, int blockSize)
{
    return process ({ input }, { blockSize }).front();
}

std::vector<ProcessorHarness::Signal> ProcessorHarness::processSourceInEveryChannel (const Signal& source, int blockSize, bool paced,
                                                                                    const std::vector<Step>& steps)
{
    std::vector<Signal> out ((size_t) numChannels);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    const auto rate = processor.getSampleRate();
    const auto started = std::chrono::steady_clock::now();
    bool bypassed = false;
    for (int b = 0; (b + 1) * blockSize <= (int) source.size(); ++b)
    {
        for (const auto& step : steps)
        {
            if (step.block != b)
                continue;
            if (step.id == nullptr)
                bypassed = step.value > 0.5f;
            else
                set (*step.id, step.value);
        }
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
