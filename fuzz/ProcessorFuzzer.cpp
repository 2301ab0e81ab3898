// Arbitrary sequences of preparations, parameter changes, blocks and releases of either product:
// never a crash, every output sample finite and within +-2.
#include "HarloxParameters.h"
#include "KeyParameters.h"
#include "ProcessorBase.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
struct Reader
{
    const uint8_t* data;
    size_t size, pos = 0;

    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return v;
    }
    float sample()
    {
        // Mostly raw floats from the input, so NaN, infinities, huge values and denormals all occur.
        const auto bits = u32();
        float f;
        std::memcpy (&f, &bits, sizeof f);
        return f;
    }
};

const double kRates[] = { 0.0, -1.0, 1.0, 3999.0, 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 384001.0, 1.0e9 };
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: JUCE's shutdown at exit would run after statics it relies on are gone.
    [[maybe_unused]] static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    Reader in { data, size };

    const auto first = in.byte();
    const bool key = (first & 2) != 0;
    const auto owned = (key ? keySpec() : harloxSpec()).createProcessor();
    auto& processor = *owned;
    juce::AudioProcessor::BusesLayout layout;
    const auto set = (first & 1) ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    const auto channels = set.size();

    juce::AudioBuffer<float> buffer (channels, 8200);
    juce::MidiBuffer midi;

    // Harlox Key builds and warms two R3 stretchers when prepared and costs several times Harlox per
    // sample: an input gets two preparations and about two seconds of audio, well inside the
    // fuzzer's time limit for one input in a sanitizer build.
    int preparations = 0;
    int samplesLeft = key ? 96000 : std::numeric_limits<int>::max();

    for (int step = 0; step < 64 && in.more() && samplesLeft > 0; ++step)
    {
        switch (in.byte() % 5)
        {
            case 0:
            {
                const auto rate = kRates[in.byte() % std::size (kRates)];
                const auto block = (int) (in.u32() % 8300) - 50;
                if (key && ++preparations > 2)
                    break;
                processor.prepareToPlay (rate, block);
                break;
            }
            case 1:
            {
                auto& params = processor.getParameters();
                params[in.byte() % params.size()]->setValueNotifyingHost ((float) in.byte() / 255.0f);
                break;
            }
            case 2:
                processor.releaseResources();
                break;
            default:
            {
                const auto n = (int) (in.u32() % 8200);
                samplesLeft -= n;
                buffer.setSize (channels, n, false, false, true);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (c, i, (i % 64 == 0 || ! in.more()) ? in.sample() : std::sin ((float) i * 0.01f));
                processor.processBlock (buffer, midi);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        if (const auto y = buffer.getSample (c, i); ! std::isfinite (y) || std::abs (y) > 2.0f)
                            __builtin_trap();
            }
        }
    }
    return 0;
}
