// Arbitrary text typed into every read-out of either product's editor never puts a NaN or an
// out-of-range value into a parameter.
#include "HarloxParameters.h"
#include "KeyParameters.h"
#include "ProcessorBase.h"
#include "Readouts.h"

#include <cmath>
#include <cstdint>

namespace
{
struct Product
{
    std::unique_ptr<ZuProcessorBase> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: JUCE's shutdown at exit would run after statics it relies on are gone.
    [[maybe_unused]] static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    static auto* products = []
    {
        auto* all = new std::vector<Product>();
        for (const auto* table : { &harloxSpec(), &keySpec() })
        {
            auto processor = table->createProcessor();
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
            all->push_back ({ std::move (processor), std::move (editor) });
        }
        return all;
    }();

    // A keyboard only ever types valid characters: bytes that are not valid UTF-8 are read as
    // Latin-1 instead of being handed to JUCE's UTF-8 reader, which would read past their end.
    const auto* chars = reinterpret_cast<const char*> (data);
    juce::String text;
    if (juce::CharPointer_UTF8::isValidString (chars, (int) size))
        text = juce::String::fromUTF8 (chars, (int) size);
    else
        for (size_t i = 0; i < size; ++i)
            text += juce::String::charToString ((juce::juce_wchar) data[i]);

    for (auto& product : *products)
    {
        for (auto* child : product.editor->getChildren())
        {
            auto* label = dynamic_cast<ZuReadoutLabel*> (child);
            if (label == nullptr)
                continue;
            label->setVisible (true);
            label->showEditor();
            if (auto* field = label->getCurrentTextEditor())
                field->setText (text, false);
            label->hideEditor (false);
            label->setVisible (false);
        }

        for (auto* parameter : product.processor->getParameters())
        {
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto value = p->convertFrom0to1 (p->getValue());
            const auto& range = p->getNormalisableRange();
            if (! std::isfinite (value) || value < range.start || value > range.end)
                __builtin_trap();
        }
    }
    return 0;
}
