#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

void setParameter (ZuHarloxAudioProcessor& processor, const juce::String& id, float realValue)
{
    auto* p = processor.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (realValue));
}
} // namespace

TEST (ProcessorShell, BusLayouts)
{
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },       { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), false },        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false }, { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::stereo(), false },    { Set::disabled(), Set::disabled(), false },
    };

    ZuHarloxAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (ProcessorShell, DefaultBusesAreOneStereoInputAndOutput)
{
    ZuHarloxAudioProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorShell, FixedHostAnswers)
{
    ZuHarloxAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Harlox");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");

    juce::MemoryBlock before, after;
    processor.getStateInformation (before);
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    processor.getStateInformation (after);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (before, after);
}

TEST (ProcessorShell, CachesHoldInitialValuesUntilTheFirstRefresh)
{
    ZuHarloxAudioProcessor processor;
    auto c = processor.getCachedParameters();
    EXPECT_EQ (c.loIntervalIndex, 0);
    EXPECT_EQ (c.hiIntervalIndex, 0);
    EXPECT_EQ (c.loVolDb, 0.0f);
    EXPECT_EQ (c.hiVolDb, 0.0f);
    EXPECT_EQ (c.inputDb, 0.0f);
    EXPECT_EQ (c.mixPercent, 100.0f);
    EXPECT_EQ (c.outputDb, 0.0f);

    processor.prepareToPlay (44100.0, 512);
    c = processor.getCachedParameters();
    EXPECT_EQ (c.loIntervalIndex, 11);
    EXPECT_EQ (c.hiIntervalIndex, 6);
    EXPECT_EQ (c.mixPercent, 100.0f);
    EXPECT_FALSE (processor.isIntervalChangePending());
}

TEST (ProcessorShell, EveryChangeRefreshesAllCaches)
{
    struct Case
    {
        const juce::String* id;
        float value;
    };
    const Case cases[] = { { &loIntervalID, 3.0f }, { &hiIntervalID, 9.0f }, { &loVolID, -6.0f }, { &hiVolID, 6.0f },
                           { &inputID, -12.0f },    { &mixID, 40.0f },       { &outputID, 3.0f } };

    for (const auto& c : cases)
    {
        ZuHarloxAudioProcessor processor;
        setParameter (processor, *c.id, c.value);

        // Any single change re-reads all seven, so the untouched intervals show their defaults.
        const auto cached = processor.getCachedParameters();
        const float values[] = { (float) cached.loIntervalIndex, cached.loVolDb, (float) cached.hiIntervalIndex,
                                 cached.hiVolDb, cached.inputDb, cached.mixPercent, cached.outputDb };
        const juce::String* order[] = { &loIntervalID, &loVolID, &hiIntervalID, &hiVolID, &inputID, &mixID, &outputID };
        for (int i = 0; i < 7; ++i)
        {
            const auto expected = order[i] == c.id ? c.value : processor.apvts.getRawParameterValue (*order[i])->load();
            EXPECT_FLOAT_EQ (values[i], expected) << "after " << *c.id << ", cache " << *order[i];
        }
        EXPECT_EQ (cached.loIntervalIndex, c.id == &loIntervalID ? 3 : 11);
    }
}

TEST (ProcessorShell, EditorIsCreatedAtItsFixedSizeEachTime)
{
    ZuHarloxAudioProcessor processor;
    juce::MemoryBlock before, after;
    processor.getStateInformation (before);

    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 600);
        EXPECT_EQ (editor->getHeight(), 700);
    }

    processor.getStateInformation (after);
    EXPECT_EQ (before, after);
}
