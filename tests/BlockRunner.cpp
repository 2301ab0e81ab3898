/*
 * Cuts a signal into consecutive blocks, processes each in place in one reused buffer and copies
 * the result out at the same position, so any latency of the processor stays in the output.
 */
#include "BlockRunner.h"

#include <chrono>
#include <thread>

std::vector<std::vector<float>> runInBlocks (juce::AudioProcessor& processor, const std::vector<std::vector<float>>& input,
                                             const std::vector<int>& blockSizes, const juce::MidiBuffer& track, bool paced)
{
    const auto channels = (int) input.size(), length = (int) input.front().size();
    std::vector<std::vector<float>> output (input.size(), std::vector<float> ((size_t) length));
    juce::AudioBuffer<float> buffer (channels, juce::jmax (1, *std::max_element (blockSizes.begin(), blockSizes.end())));
    juce::MidiBuffer midi;
    const auto started = std::chrono::steady_clock::now();

    size_t next = 0;
    for (int pos = 0; pos < length;)
    {
        const auto n = juce::jmin (blockSizes[next++ % blockSizes.size()], length - pos);
        buffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + pos, n);
        midi.clear();
        // The offset of -pos makes times relative to the block: an event at 600 lands at 88 in a
        // block starting at 512.
        midi.addEvents (track, pos, n, -pos);
        // Each deadline counts from the common start, so one late block does not push back the
        // later ones.
        if (paced)
            std::this_thread::sleep_until (started + std::chrono::duration<double> (pos / processor.getSampleRate()));

        processor.processBlock (buffer, midi);

        for (int c = 0; c < channels; ++c)
            std::copy_n (buffer.getReadPointer (c), n, output[(size_t) c].data() + pos);
        pos += n;
    }
    return output;
}
