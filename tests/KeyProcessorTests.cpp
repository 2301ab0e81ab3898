// Harlox Key as a host drives it: parameters, saved state, programs, and the harmony it sings, measured.
#include "AudioMeasure.h"
#include "BlockRunner.h"
#include "KeyProcessor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Signal = std::vector<float>;

juce::RangedAudioParameter& parameter (ZuHarloxKeyAudioProcessor& processor, const juce::String& id)
{
    return *processor.apvts.getParameter (id);
}

void set (ZuHarloxKeyAudioProcessor& processor, const juce::String& id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

} // namespace

TEST (KeyParameters, NineParametersInOrderWithNamesAndDefaultTexts)
{
    ZuHarloxKeyAudioProcessor processor;
    const char* expected[][3] = { { "key", "Key", "C" },          { "scale", "Scale", "Major" },
                                  { "loStep", "Low Step", "6th" }, { "loVol", "Low Vol", "0.00" },
                                  { "hiStep", "High Step", "3rd" }, { "hiVol", "High Vol", "0.00" },
                                  { "input", "Input", "0.00" },     { "mix", "Mix", "100.00" },
                                  { "output", "Output", "0.00" } };
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 9);
    for (int i = 0; i < 9; ++i)
    {
        auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, expected[i][0]);
        EXPECT_EQ (p->getName (100), expected[i][1]);
        EXPECT_EQ (p->getCurrentValueAsText(), expected[i][2]);
        EXPECT_TRUE (p->isAutomatable());
    }
    EXPECT_EQ (processor.getName(), "Harlox Key");
}

TEST (KeyParameters, ChoicesAreTypedByTheirTextAndAKeyByEitherSpelling)
{
    ZuHarloxKeyAudioProcessor processor;
    struct Case
    {
        const juce::String* id;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = { { &keyID, "D#", "Eb" },           { &keyID, "eb", "Eb" },       { &keyID, "Gb", "F#" },
                           { &keyID, " A# ", "Bb" },         { &keyID, "B", "B" },         { &scaleID, "dorian", "Dorian" },
                           { &scaleID, "Harmonic Minor", "Harmonic Minor" },              { &loStepID, "octave", "Octave" },
                           { &hiStepID, "5th", "5th" } };
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, *c.id);
        p.setValueNotifyingHost (p.getValueForText (c.typed));
        EXPECT_EQ (p.getCurrentValueAsText(), c.shown) << c.typed;
    }
}

TEST (KeyState, RoundTripKeepsEveryValueAndForeignOrDamagedBlocksChangeNothing)
{
    ZuHarloxKeyAudioProcessor source;
    set (source, keyID, 9.0f);
    set (source, scaleID, 2.0f);
    set (source, loStepID, 6.0f);
    set (source, hiVolID, -7.5f);
    set (source, mixID, 40.0f);
    const auto saved = stateOf (source);
    const auto savedText = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize())->toString();
    EXPECT_TRUE (savedText.contains ("<HARLOXKEY version=\"1\""));

    ZuHarloxKeyAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    for (auto* p : source.getParameters())
        EXPECT_EQ (p->getValue(), restored.getParameters()[p->getParameterIndex()]->getValue()) << p->getName (50);

    auto withText = [] (juce::String text)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
        return block;
    };
    ZuHarloxAudioProcessor harlox;
    juce::MemoryBlock truncated (saved.getData(), saved.getSize() / 2);
    const juce::MemoryBlock refused[] = {
        stateOf (harlox),
        truncated,
        withText (savedText.replace ("version=\"1\"", "version=\"2\"")),
        withText ("<HARLOXKEY><PARAM id=\"key\" value=\"3\"/></HARLOXKEY>"),
        withText ("<OTHER version=\"1\"><PARAM id=\"key\" value=\"3\"/></OTHER>"),
    };
    for (const auto& block : refused)
    {
        ZuHarloxKeyAudioProcessor target;
        set (target, keyID, 4.0f);
        const auto before = stateOf (target);
        target.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (stateOf (target), before);
    }
}

TEST (KeyPrograms, FactoryProgramsSetTheStepsAndLevels)
{
    ZuHarloxKeyAudioProcessor processor;
    ASSERT_EQ (processor.getNumPrograms(), 5);
    EXPECT_EQ (processor.getProgramName (1), "Third above, sixth below");
    processor.setCurrentProgram (4);
    EXPECT_EQ (parameter (processor, loStepID).getCurrentValueAsText(), "Octave");
    EXPECT_EQ (parameter (processor, hiStepID).getCurrentValueAsText(), "Octave");
    processor.setCurrentProgram (0);
    EXPECT_EQ (parameter (processor, hiStepID).getCurrentValueAsText(), "3rd");
    EXPECT_EQ (parameter (processor, loVolID).getCurrentValueAsText(), "-60.00");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

// A melody in A minor: the high voice a third above each note in the key, measured in the aligned
// output every 10 ms from 40 ms after each start; the same stream in other block sizes and in both
// channels of a stereo track comes out the same to the bit.
TEST (KeyAudio, TheHighVoiceSingsAThirdAboveInTheKeyAtEachNoteStart)
{
    constexpr double rate = 48000.0;
    // A minor: A3 C4 E4 D4 B3 G#3 A3; G#, off the scale, takes the interval of G under it (a major third)
    const std::vector<audiomeasure::Note> notes = { { 57, 0.3, 0.8 }, { 60, 0.8, 1.2 },  { 64, 1.2, 1.7 }, { 62, 1.7, 2.1 },
                                      { 59, 2.1, 2.5 }, { 56, 2.5, 2.9 }, { 57, 2.9, 3.6 } };
    const std::vector<int> expectedThird = { 60, 64, 67, 65, 62, 60, 60 };
    const auto melody = audiomeasure::sineMelody (notes, rate, 4.2);

    std::vector<Signal> outputs;
    for (const int blockSize : { 512, 64 })
    {
        ZuHarloxKeyAudioProcessor processor;
        set (processor, keyID, 9.0f);
        set (processor, scaleID, 1.0f);
        set (processor, loVolID, -60.0f);
        processor.prepareToPlay (rate, blockSize);
        const auto out = runInBlocks (processor, { melody, melody }, { blockSize });
        ASSERT_EQ (out[0], out[1]) << "identical channels in, identical channels out";
        const auto latency = processor.getLatencySamples();
        ASSERT_GT (latency, 0);
        ASSERT_LE (latency, (int) (0.2 * rate));
        Signal aligned (out[0].begin() + latency, out[0].end());
        outputs.push_back (aligned);
    }
    ASSERT_EQ (outputs[0], outputs[1]) << "the host's block size changes nothing";

    const auto heard = audiomeasure::framesInTune (outputs[0], notes, expectedThird, rate);
    EXPECT_TRUE (heard.atLeast (0.99, 250)) << heard.right << " of " << heard.frames << " frames right";
}

TEST (KeyAudio, AnyInputGivesFiniteBoundedOutput)
{
    constexpr double rate = 44100.0;
    ZuHarloxKeyAudioProcessor processor;
    set (processor, loVolID, 12.0f);
    set (processor, hiVolID, 12.0f);
    set (processor, outputID, 24.0f);
    processor.prepareToPlay (rate, 256);

    Signal input = audiomeasure::noise ((int) rate, 1.0f);
    const auto dc = Signal ((size_t) rate / 2, 1.0f);
    input.insert (input.end(), dc.begin(), dc.end());
    input.insert (input.end(), (size_t) rate / 2, 0.0f);
    for (size_t i = 1000; i < input.size(); i += 7919)
        input[i] = (i / 7919) % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();

    for (const auto& channel : runInBlocks (processor, { input, input }, { 256 }))
        for (const auto sample : channel)
            ASSERT_TRUE (std::isfinite (sample) && std::abs (sample) <= 2.0f);
}
