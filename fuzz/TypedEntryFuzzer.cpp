// Arbitrary text typed into every read-out never puts a NaN or an out-of-range value into a parameter.
#include "PluginEditor.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static ZuHarloxAudioProcessor processor;
    static std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    for (int control = 0; control < 7; ++control)
    {
        auto* label = dynamic_cast<ZuHarloxAudioProcessorEditor::HoverableLabel*> (editor->getChildComponent (3 * control + 1));
        label->setVisible (true);
        label->showEditor();
        if (auto* field = label->getCurrentTextEditor())
            field->setText (text, false);
        label->hideEditor (false);
        label->setVisible (false);

        auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[control]);
        const auto value = p->convertFrom0to1 (p->getValue());
        const auto& range = p->getNormalisableRange();
        if (! std::isfinite (value) || value < range.start || value > range.end)
            __builtin_trap();
    }
    return 0;
}
