// Arbitrary bytes as a saved state of either product: never a crash, parameters always legal, and
// whatever was restored survives a save and a restore into a fresh instance unchanged.
#include "HarloxParameters.h"
#include "KeyParameters.h"
#include "ProcessorBase.h"

#include <cmath>
#include <cstdint>

namespace
{
std::vector<float> values (ZuProcessorBase& processor)
{
    std::vector<float> v;
    for (const auto& parameter : processor.getSpec().parameters)
        v.push_back (processor.apvts.getRawParameterValue (*parameter.id)->load());
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: JUCE's shutdown at exit would run after statics it relies on are gone.
    [[maybe_unused]] static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    // Each keeps the previous input's values, as a host session would. Every input goes to both.
    static const auto processors = [] {
        std::vector<std::unique_ptr<ZuProcessorBase>> all;
        for (const auto* table : { &harloxSpec(), &keySpec() })
            all.push_back (table->createProcessor());
        return all;
    }();

    for (const auto& processor : processors)
    {
        processor->setStateInformation (data, (int) size);

        for (const auto& parameter : processor->getSpec().parameters)
        {
            auto* p = processor->apvts.getParameter (*parameter.id);
            const auto value = processor->apvts.getRawParameterValue (*parameter.id)->load();
            const auto& range = p->getNormalisableRange();
            if (! std::isfinite (value) || value < range.start || value > range.end
                || value != range.snapToLegalValue (value))
                __builtin_trap();
        }

        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        const auto fresh = processor->getSpec().createProcessor();
        fresh->setStateInformation (saved.getData(), (int) saved.getSize());
        if (values (*fresh) != values (*processor))
            __builtin_trap();
    }
    return 0;
}
