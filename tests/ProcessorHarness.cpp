#include "ProcessorHarness.h"

#include "BlockRunner.h"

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
