#include "KeyParameters.h"

namespace KeyParameters
{
int choiceForText (const juce::StringArray& choices, const juce::String& text)
{
    return choices.indexOf (text.trim(), true);
}

int keyForText (const juce::String& text)
{
    const auto wanted = text.trim();
    for (int key = 0; key < 12; ++key)
        if (wanted.equalsIgnoreCase (kKeys[key])
            || (kKeyOtherSpellings[key] != nullptr && wanted.equalsIgnoreCase (kKeyOtherSpellings[key])))
            return key;
    return -1;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    auto choice = [] (const juce::String& id, const juce::String& name, const juce::StringArray& choices, int def,
                      std::function<int (const juce::String&)> fromText)
    {
        // A text that names no choice keeps the parameter where JUCE puts an unknown one: the first.
        auto attributes = juce::AudioParameterChoiceAttributes().withValueFromStringFunction (
            [fromText] (const juce::String& text) { return (float) juce::jmax (0, fromText (text)); });
        return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, def, attributes);
    };
    auto choicesOf = [] (const auto& names)
    {
        juce::StringArray choices;
        for (const auto* name : names)
            choices.add (name);
        return choices;
    };
    auto byName = [] (juce::StringArray choices)
    { return [choices] (const juce::String& text) { return choiceForText (choices, text); }; };
    auto gain = [] (const juce::String& id, const juce::String& name, float min, float max, float def)
    { return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, min, max, def); };

    const auto scales = choicesOf (kScales);
    const auto steps = choicesOf (kSteps);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.push_back (choice (keyID, "Key", choicesOf (kKeys), 0, keyForText));
    parameters.push_back (choice (scaleID, "Scale", scales, 0, byName (scales)));
    parameters.push_back (choice (loStepID, "Low Step", steps, 4, byName (steps)));
    parameters.push_back (gain (loVolID, "Low Vol", -60.0f, 12.0f, 0.0f));
    parameters.push_back (choice (hiStepID, "High Step", steps, 1, byName (steps)));
    parameters.push_back (gain (hiVolID, "High Vol", -60.0f, 12.0f, 0.0f));
    parameters.push_back (gain (inputID, "Input", -24.0f, 24.0f, 0.0f));
    parameters.push_back (gain (mixID, "Mix", 0.0f, 100.0f, 100.0f));
    parameters.push_back (gain (outputID, "Output", -24.0f, 24.0f, 0.0f));
    return { parameters.begin(), parameters.end() };
}
} // namespace KeyParameters
