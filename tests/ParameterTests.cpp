/*
 * Checks the plug-in's parameters through the JUCE calls a host would make: their order, ids,
 * names, ranges, value texts and text parsing. A test that needs live parameters builds its own
 * processor, so no value carries over from one test to the next. No parameter is ever set here,
 * which is why the current texts can be compared with the defaults. Conversions run between the
 * host's normalised 0 to 1 scale and plain units such as dB, percent or a choice index.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The reference points into the processor, so it must not outlive it.
juce::RangedAudioParameter& parameter (ZuHarloxAudioProcessor& processor, const juce::String& id)
{
    auto* p = processor.apvts.getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return *p;
}
} // namespace

TEST (Parameters, HostSeesSevenParametersInOrderWithNamesAndDefaultTexts)
{
    ZuHarloxAudioProcessor processor;
    const auto& params = processor.getParameters();

    struct Expected
    {
        const char *id, *name, *text;
    };
    const Expected expected[] = {
        { "loInterval", "Low Interval", "P8" }, { "loVol", "Low Vol", "0.00" },
        { "hiInterval", "High Interval", "P5" }, { "hiVol", "High Vol", "0.00" },
        { "input", "Input", "0.00" },           { "mix", "Mix", "100.00" },
        { "output", "Output", "0.00" },
    };

    // Fatal, because the loop below reads seven entries from both lists.
    ASSERT_EQ (params.size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        // The host's list holds base-class pointers, while paramID belongs to this derived class.
        auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, expected[i].id);
        EXPECT_EQ (p->getName (100), expected[i].name);
        EXPECT_EQ (p->getCurrentValueAsText(), expected[i].text) << expected[i].id;
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
    }
}

TEST (Parameters, IdConstantsMatchTheStoredIds)
{
    // Stored state is looked up by these strings, so a changed id would no longer find values
    // saved under the old one.
    const juce::String ids[] = { loIntervalID, loVolID, hiIntervalID, hiVolID, inputID, mixID, outputID };
    const char* expected[] = { "loInterval", "loVol", "hiInterval", "hiVol", "input", "mix", "output" };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (ids[i], expected[i]);
}

TEST (Parameters, RangesStepsAndIntervalChoices)
{
    ZuHarloxAudioProcessor processor;

    struct Range
    {
        const juce::String* id;
        float min, max, def;
    };
    const Range ranges[] = { { &loVolID, -60, 12, 0 }, { &hiVolID, -60, 12, 0 }, { &inputID, -24, 24, 0 },
                             { &mixID, 0, 100, 100 },  { &outputID, -24, 24, 0 } };

    for (const auto& r : ranges)
    {
        auto& p = parameter (processor, *r.id);
        const auto& range = p.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, r.min) << *r.id;
        EXPECT_FLOAT_EQ (range.end, r.max) << *r.id;
        EXPECT_FLOAT_EQ (range.interval, 0.01f) << *r.id;
        // A skew of 1 keeps the mapping linear: 0.5 on a volume is -60 + 0.5 * 72 = -24 dB.
        EXPECT_FLOAT_EQ (range.skew, 1.0f) << *r.id;
        // The default is normalised: 0 dB on a volume is stored as 60 / 72, about 0.833.
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), r.def) << *r.id;
    }

    for (const auto* id : { &loIntervalID, &hiIntervalID })
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter (processor, *id));
        ASSERT_NE (choice, nullptr);
        ASSERT_EQ (choice->choices.size(), 12);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ (choice->choices[i], kIntervals[i]);
    }
    // The loop compares the choices with kIntervals itself, so these fixed points pin the table.
    // An entry's index is its semitones minus one: TT, six semitones, sits at 5.
    EXPECT_STREQ (kIntervals[0], "m2");
    EXPECT_STREQ (kIntervals[5], "TT");
    EXPECT_STREQ (kIntervals[11], "P8");
}

TEST (Parameters, TextToValueTable)
{
    struct Case
    {
        const juce::String* id;
        const char* text;
        float expected;
    };
    // For intervals the expected value is the choice index. Matching is case-sensitive, and
    // unknown text falls back to index 0, just as "m2" gives. Numbers are clamped to the range
    // ("30" becomes 24) and snapped to the 0.01 step ("50.004" becomes 50).
    const Case cases[] = {
        { &loIntervalID, "P5", 6.0f },  { &hiIntervalID, "P5", 6.0f },   { &hiIntervalID, "p5", 0.0f },
        { &loIntervalID, "fifth", 0.0f }, { &loIntervalID, "P8", 11.0f }, { &hiIntervalID, "m2", 0.0f },
        { &loVolID, "-6 dB", -6.0f },   { &loVolID, "-6", -6.0f },        { &inputID, "30", 24.0f },
        { &hiVolID, "-100", -60.0f },   { &mixID, "50.004", 50.0f },      { &outputID, "-3.5 dB", -3.5f },
        { &mixID, "abc", 0.0f },
    };

    ZuHarloxAudioProcessor processor;
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, *c.id);
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.text)), c.expected, 1.0e-4f)
            << *c.id << " <- \"" << c.text << "\"";
    }
}

TEST (Parameters, ValueTextsHaveTwoDecimalsAndHonourTheHostsMaximumLength)
{
    ZuHarloxAudioProcessor processor;
    auto& mix = parameter (processor, mixID);
    EXPECT_EQ (mix.getText (mix.convertTo0to1 (100.0f), 100), "100.00");
    // The limit cuts characters and does not round: "100.00" keeps its first three.
    EXPECT_EQ (mix.getText (mix.convertTo0to1 (100.0f), 3), "100");

    auto& loVol = parameter (processor, loVolID);
    EXPECT_EQ (loVol.getText (loVol.convertTo0to1 (-60.0f), 100), "-60.00");

    auto& hiInterval = parameter (processor, hiIntervalID);
    // A choice ignores the limit: "P8" stays whole with a maximum of 1.
    EXPECT_EQ (hiInterval.getText (hiInterval.convertTo0to1 (11.0f), 1), "P8");
}
