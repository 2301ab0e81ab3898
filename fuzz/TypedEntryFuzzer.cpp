// Arbitrary text typed into every read-out never puts a NaN or an out-of-range value into a parameter.
#include "PluginEditor.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: JUCE's shutdown at exit would run after statics it relies on are gone.
    [[maybe_unused]] static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    static ZuHarloxAudioProcessor processor;
    static std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    // A keyboard only ever types valid characters: bytes that are not valid UTF-8 are read as
    // Latin-1 instead of being handed to JUCE's UTF-8 reader, which would read past their end.
    const auto* chars = reinterpret_cast<const char*> (data);
    juce::String text;
    if (juce::CharPointer_UTF8::isValidString (chars, (int) size))
        text = juce::String::fromUTF8 (chars, (int) size);
    else
        for (size_t i = 0; i < size; ++i)
            text += juce::String::charToString ((juce::juce_wchar) data[i]);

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
