/*
 * Turns parameter values into text and text back into values, and builds the JUCE parameters from
 * the same descriptions, so that hosts, read-outs and typed entry share one set of rules. The
 * static makers fill in a ParameterSpec, and createParameter gives JUCE callbacks that lead back
 * to valueForText, choiceForText and panText. ProductSpec looks parameters up, collects them into
 * a layout, and picks the strict or the lenient reading of a typed text.
 */
#include "ParameterSpec.h"

#include <cmath>

namespace
{
// Applied to both sides of a comparison, so that " harmonic-minor" meets "Harmonic Minor" once
// case is ignored too.
juce::String relaxed (const juce::String& text)
{
    return text.trim().replaceCharacter ('-', ' ');
}

// A whole number, optionally followed by a unit ("dB" or "st" in any case, or "%").
std::optional<double> wholeNumber (const juce::String& text)
{
    auto number = text.trim();
    if (number.endsWithIgnoreCase ("dB") || number.endsWithIgnoreCase ("st"))
        number = number.dropLastCharacters (2).trimEnd();
    else if (number.endsWithChar ('%'))
        number = number.dropLastCharacters (1).trimEnd();
    // A unit alone, such as "dB", ends up here. Without this check strtod would stop at the end of
    // the empty text, which looks like success, and give 0.
    if (number.isEmpty())
        return {};

    const auto utf8 = number.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    // The number must use up the whole text, so "6 x" is refused. strtod also reads "nan" and
    // "inf", which the finite test keeps out.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return {};
    return value;
}

juce::String shortNumber (float value)
{
    return juce::String (value, value == std::round (value) ? 0 : 2);
}
} // namespace

int ParameterSpec::choiceForText (const juce::String& text) const
{
    if (choiceNames == ChoiceNames::exact)
        return choices.indexOf (text);

    // The first match wins. A list without second names needs no special case, because a
    // StringArray gives an empty string for an index past its end; the isNotEmpty test then keeps
    // an empty typed text from matching such a choice.
    const auto wanted = relaxed (text);
    for (int i = 0; i < choices.size(); ++i)
        if (wanted.equalsIgnoreCase (relaxed (choices[i]))
            || (otherNames[i].isNotEmpty() && wanted.equalsIgnoreCase (relaxed (otherNames[i]))))
            return i;
    return -1;
}

std::optional<float> ParameterSpec::valueForText (const juce::String& text) const
{
    if (kind == Kind::choice)
    {
        const auto index = choiceForText (text);
        return index < 0 ? std::nullopt : std::optional<float> ((float) index);
    }
    // "C" gives 0 and "l40" gives -40. The letter already carries the sign, so "L-5" is refused. A
    // text without a side letter falls through to the plain number below, where "-40" means the
    // same place as "L40".
    if (isPan)
    {
        const auto place = text.trim();
        if (place.equalsIgnoreCase ("C"))
            return 0.0f;
        const auto side = place.substring (0, 1).toUpperCase();
        if (side == "L" || side == "R")
        {
            const auto amount = wholeNumber (place.substring (1));
            if (! amount || *amount < 0.0)
                return {};
            return (float) (side == "L" ? -*amount : *amount);
        }
    }
    if (const auto number = wholeNumber (text))
        return (float) *number;
    return {};
}

juce::String ParameterSpec::readoutText (float value) const
{
    // Rounds to the nearest index and clamps it, so a value outside the list shows the first or
    // last choice.
    if (kind == Kind::choice)
        return choices[juce::jlimit (0, choices.size() - 1, juce::roundToInt (value))];
    if (isPan)
        return panText (value);
    return numberText (value) + " " + unit;
}

juce::String ParameterSpec::describeValues() const
{
    if (kind == Kind::choice)
        return choices.joinIntoString (" ") + " (default " + choices[(int) defaultValue] + ")";
    if (isPan)
        return panText (min) + " ... " + panText (max) + " (default " + panText (defaultValue) + ")";
    return shortNumber (min) + " ... " + shortNumber (max) + " " + unit + " (default " + shortNumber (defaultValue) + ")";
}

std::unique_ptr<juce::RangedAudioParameter> ParameterSpec::createParameter() const
{
    const juce::ParameterID parameterID { *id, 1 };
    // Pans move in whole steps, matching what panText can show. JUCE's callback has to return some
    // value, so unreadable text means the centre. The lambda holds its own copy of the spec and
    // does not depend on how long this one lives.
    if (kind == Kind::number && isPan)
        return std::make_unique<juce::AudioParameterFloat> (
            parameterID, name, juce::NormalisableRange<float> (min, max, 1.0f), defaultValue,
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction ([] (float value, int) { return panText (value); })
                .withValueFromStringFunction ([parameter = *this] (const juce::String& text)
                                              { return parameter.valueForText (text).value_or (0.0f); }));
    // This JUCE constructor sets a step of 0.01, which is the grid that Kind::number promises.
    if (kind == Kind::number)
        return std::make_unique<juce::AudioParameterFloat> (parameterID, name, min, max, defaultValue);

    auto attributes = juce::AudioParameterChoiceAttributes();
    // An exact name is what JUCE's choice parameter reads by itself; a text that names no choice
    // leaves the parameter where JUCE puts an unknown one, at the first.
    if (choiceNames != ChoiceNames::exact)
        attributes = attributes.withValueFromStringFunction ([parameter = *this] (const juce::String& text)
                                                             { return (float) juce::jmax (0, parameter.choiceForText (text)); });
    return std::make_unique<juce::AudioParameterChoice> (parameterID, name, choices, (int) defaultValue, attributes);
}

ParameterSpec ParameterSpec::number (const juce::String& id, const char* name, float min, float max, float defaultValue,
                                     const char* unit)
{
    ParameterSpec made {};
    made.id = &id;
    made.name = name;
    made.kind = Kind::number;
    made.min = min;
    made.max = max;
    made.defaultValue = defaultValue;
    made.unit = unit;
    return made;
}

ParameterSpec ParameterSpec::choice (const juce::String& id, const char* name, const juce::StringArray& choices,
                                     int defaultIndex, ChoiceNames names, const juce::StringArray& otherNames,
                                     const char* option)
{
    ParameterSpec made {};
    made.id = &id;
    made.name = name;
    made.kind = Kind::choice;
    // The minimum stays 0 from the value initialisation, so twelve choices give the range 0 to 11.
    made.max = (float) (choices.size() - 1);
    made.defaultValue = (float) defaultIndex;
    made.choices = choices;
    made.choiceNames = names;
    made.otherNames = otherNames;
    made.option = option;
    return made;
}

ParameterSpec ParameterSpec::pan (const juce::String& id, const char* name, float defaultValue)
{
    auto made = number (id, name, -100.0f, 100.0f, defaultValue, "");
    made.isPan = true;
    return made;
}

ParameterSpec ParameterSpec::addedIn (int version, float value) const
{
    // Changes a copy and returns it, which lets the call be chained onto a maker inside a
    // parameter list.
    auto made = *this;
    made.addedInStateVersion = version;
    made.valueInEarlierStates = value;
    return made;
}

juce::String ParameterSpec::panText (double value)
{
    // Rounding comes before the side is chosen, so -0.4 reads "C" and not "L0"; -40 reads "L40".
    const auto place = juce::roundToInt (value);
    if (place == 0)
        return "C";
    return (place < 0 ? "L" : "R") + juce::String (std::abs (place));
}

juce::String ParameterSpec::numberText (double value)
{
    const auto f = (float) value;
    const auto hundredths = 100.0f * f;
    // Catches small negative values, which would otherwise print with a minus sign: -0.004 is -0.4
    // hundredths and shows "0.00", while -0.006 is shown as "-0.01".
    if (-0.5f < hundredths && hundredths < 0.5f)
        return "0.00";
    return juce::String (f, 2);
}

//==============================================================================
const ParameterSpec* ProductSpec::find (const juce::String& idOrOption) const
{
    // The option is tested for null before it is compared, as many parameters have none. The
    // pointer returned leads into the parameters vector, so it holds only while that vector is
    // unchanged.
    for (const auto& parameter : parameters)
        if (*parameter.id == idOrOption || (parameter.option != nullptr && idOrOption == parameter.option))
            return &parameter;
    return nullptr;
}

juce::AudioProcessorValueTreeState::ParameterLayout ProductSpec::createLayout() const
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& parameter : parameters)
        layout.add (parameter.createParameter());
    return layout;
}

std::optional<double> ProductSpec::typedValue (const ParameterSpec& parameter, const juce::String& text) const
{
    if (typedEntry == TypedEntry::strict)
    {
        // An empty result tells the caller to leave the parameter alone; a choice is read by its
        // name here, not by its index.
        const auto value = parameter.valueForText (text);
        return value ? std::optional<double> (*value) : std::nullopt;
    }

    // The number reader takes "nan" too; such a value must never reach a parameter.
    const auto value = text.replace (" dB", "").replace (" %", "").trim().getDoubleValue();
    return std::isnan (value) ? std::nullopt : std::optional<double> (value);
}
