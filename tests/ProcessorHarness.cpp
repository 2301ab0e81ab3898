#include "ProcessorHarness.h"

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
    const auto length = (int) input.front().size();
    std::vector<Signal> output (input.size(), Signal ((size_t) length));
    juce::AudioBuffer<float> buffer (numChannels, juce::jmax (1, *std::max_element (blockSizes.begin(), blockSizes.end())));
    juce::MidiBuffer midi;

    size_t next = 0;
    for (int pos = 0; pos < length;)
    {
        const auto n = juce::jmin (blockSizes[next++ % blockSizes.size()], length - pos);
        buffer.setSize (numChannels, n, false, false, true);
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + pos, n);

        processor.processBlock (buffer, midi);

        for (int c = 0; c < numChannels; ++c)
            std::copy_n (buffer.getReadPointer (c), n, output[(size_t) c].data() + pos);
        pos += n;
    }
    return output;
}

ProcessorHarness::Signal ProcessorHarness::processMono (const Signal& input, int blockSize)
{
    return process ({ input }, { blockSize }).front();
}
