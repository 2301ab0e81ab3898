// Arbitrary bytes as a saved state: never a crash, parameters always legal, and whatever was
// restored survives a save and a restore into a fresh instance unchanged.
#include "PluginProcessor.h"

#include <cmath>
#include <cstdint>

namespace
{
const juce::String* const kIDs[] = { &loIntervalID, &loVolID, &hiIntervalID, &hiVolID, &inputID, &mixID, &outputID };

std::vector<float> values (ZuHarloxAudioProcessor& processor)
{
    std::vector<float> v;
    for (const auto* id : kIDs)
        v.push_back (processor.apvts.getRawParameterValue (*id)->load());
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: JUCE's shutdown at exit would run after statics it relies on are gone.
    [[maybe_unused]] static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    static ZuHarloxAudioProcessor processor; // keeps the previous input's values, as a host session would

    processor.setStateInformation (data, (int) size);

    for (const auto* id : kIDs)
    {
        auto* p = processor.apvts.getParameter (*id);
        const auto value = processor.apvts.getRawParameterValue (*id)->load();
        const auto& range = p->getNormalisableRange();
        if (! std::isfinite (value) || value < range.start || value > range.end
            || value != range.snapToLegalValue (value))
            __builtin_trap();
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    ZuHarloxAudioProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    if (values (fresh) != values (processor))
        __builtin_trap();
    return 0;
}
