// Harlox Key as a host drives it: parameters, saved state, programs, and the harmony it sings, measured.
#include "AudioMeasure.h"
#include "BlockRunner.h"
#include "ProcessorHarness.h"
#include "RenderHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace
{
using Signal = std::vector<float>;

juce::RangedAudioParameter& parameter (ZuHarloxKeyAudioProcessor& processor, const juce::String& id)
{
    return *processor.apvts.getParameter (id);
}

void set (ZuHarloxKeyAudioProcessor& processor, const juce::String& id, float value)
{
    setParameter (processor.apvts, id, value);
}

juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

} // namespace

TEST (KeyParameters, EveryParameterInOrderWithNamesAndDefaultTexts)
{
    ZuHarloxKeyAudioProcessor processor;
    const char* expected[][3] = { { "key", "Key", "C" },
                                  { "scale", "Scale", "Major" },
                                  { "loStep", "Low Step", "6th" },
                                  { "loVol", "Low Vol", "0.00" },
                                  { "hiStep", "High Step", "3rd" },
                                  { "hiVol", "High Vol", "0.00" },
                                  { "input", "Input", "0.00" },
                                  { "mix", "Mix", "100.00" },
                                  { "output", "Output", "0.00" },
                                  { "v3Step", "Voice 3 Step", "Off" },
                                  { "v3Vol", "Voice 3 Vol", "0.00" },
                                  { "v4Step", "Voice 4 Step", "Off" },
                                  { "v4Vol", "Voice 4 Vol", "0.00" },
                                  { "loPan", "Low Pan", "L30" },
                                  { "hiPan", "High Pan", "R30" },
                                  { "v3Pan", "Voice 3 Pan", "L60" },
                                  { "v4Pan", "Voice 4 Pan", "R60" },
                                  { "loFormant", "Low Formant", "0.00" },
                                  { "hiFormant", "High Formant", "0.00" },
                                  { "v3Formant", "Voice 3 Formant", "0.00" },
                                  { "v4Formant", "Voice 4 Formant", "0.00" },
                                  { "humanize", "Humanize", "0.00" },
                                  { "harmony", "Harmony", "Key" },
                                  { "latch", "Latch", "Off" } };
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), (int) std::size (expected));
    for (int i = 0; i < params.size(); ++i)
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

TEST (KeyParameters, ChoicesAndRangesAreTheOnesHostsStore)
{
    // Hosts store automation and saved settings by these texts and values, so they never change.
    ZuHarloxKeyAudioProcessor processor;
    const std::pair<const juce::String*, juce::StringArray> choices[] = {
        { &keyID, { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" } },
        { &scaleID, { "Major", "Minor", "Harmonic Minor", "Dorian", "Mixolydian" } },
        { &loStepID, { "2nd", "3rd", "4th", "5th", "6th", "7th", "Octave" } },
        { &hiStepID, { "2nd", "3rd", "4th", "5th", "6th", "7th", "Octave" } },
        { &harmonyID, { "Key", "MIDI Notes", "MIDI Chord" } },
        { &latchID, { "Off", "On" } },
    };
    const juce::StringArray voiceSteps { "Off",       "Octave below", "7th below", "6th below", "5th below", "4th below",
                                         "3rd below", "2nd below",    "Unison",    "2nd above", "3rd above", "4th above",
                                         "5th above", "6th above",    "7th above", "Octave above" };
    for (const auto* id : { &v3StepID, &v4StepID })
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (*id));
        ASSERT_NE (choice, nullptr) << *id;
        EXPECT_EQ (choice->choices, voiceSteps) << *id;
    }
    for (const auto& [id, texts] : choices)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (*id));
        ASSERT_NE (choice, nullptr) << *id;
        EXPECT_EQ (choice->choices, texts) << *id;
    }

    struct Range
    {
        const juce::String* id;
        float low, high;
    };
    for (const auto& r : { Range { &loVolID, -60.0f, 12.0f }, Range { &hiVolID, -60.0f, 12.0f }, Range { &inputID, -24.0f, 24.0f },
                           Range { &mixID, 0.0f, 100.0f }, Range { &outputID, -24.0f, 24.0f }, Range { &v3VolID, -60.0f, 12.0f },
                           Range { &v4VolID, -60.0f, 12.0f }, Range { &loPanID, -100.0f, 100.0f }, Range { &hiPanID, -100.0f, 100.0f },
                           Range { &v3PanID, -100.0f, 100.0f }, Range { &v4PanID, -100.0f, 100.0f },
                           Range { &loFormantID, -12.0f, 12.0f }, Range { &hiFormantID, -12.0f, 12.0f },
                           Range { &v3FormantID, -12.0f, 12.0f }, Range { &v4FormantID, -12.0f, 12.0f },
                           Range { &humanizeID, 0.0f, 100.0f } })
    {
        const auto& range = processor.apvts.getParameter (*r.id)->getNormalisableRange();
        EXPECT_EQ (range.start, r.low) << *r.id;
        EXPECT_EQ (range.end, r.high) << *r.id;
    }
}

TEST (KeyParameters, ChoicesAndPlacesAreTypedByTheirTextAndAKeyByEitherSpelling)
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
                           { &hiStepID, "5th", "5th" },      { &v3StepID, "3rd-above", "3rd above" },
                           { &v4StepID, "unison", "Unison" }, { &loPanID, "L40", "L40" },  { &hiPanID, "r100", "R100" },
                           { &v3PanID, "C", "C" },           { &v4PanID, "-25", "L25" },   { &loPanID, "40", "R40" },
                           { &hiFormantID, "-3.5 st", "-3.50" }, { &humanizeID, "40 %", "40.00" } };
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
    EXPECT_TRUE (savedText.contains ("<HARLOXKEY version=\"2\""));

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
        withText (savedText.replace ("version=\"2\"", "version=\"3\"")),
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
    ASSERT_EQ (processor.getNumPrograms(), 10);
    EXPECT_EQ (processor.getProgramName (1), "Third above, sixth below");
    processor.setCurrentProgram (4);
    EXPECT_EQ (parameter (processor, loStepID).getCurrentValueAsText(), "Octave");
    EXPECT_EQ (parameter (processor, hiStepID).getCurrentValueAsText(), "Octave");
    // The keyboard's program, and back: a program of the key sets the harmony to the key again.
    processor.setCurrentProgram (9);
    EXPECT_EQ (processor.getProgramName (9), "From the keyboard");
    EXPECT_EQ (parameter (processor, harmonyID).getCurrentValueAsText(), "MIDI Notes");
    processor.setCurrentProgram (0);
    EXPECT_EQ (parameter (processor, harmonyID).getCurrentValueAsText(), "Key");
    EXPECT_EQ (parameter (processor, hiStepID).getCurrentValueAsText(), "3rd");
    EXPECT_EQ (parameter (processor, loVolID).getCurrentValueAsText(), "-60.00");
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // The programs of more voices, and each program leaves no voice of the one before.
    struct Expected
    {
        const char* program;
        std::vector<std::pair<const juce::String*, const char*>> texts;
    };
    const Expected expected[] = {
        { "Four-voice choir", { { &loStepID, "6th" }, { &hiStepID, "3rd" }, { &v3StepID, "5th above" }, { &v4StepID, "Octave below" },
                                { &loPanID, "L30" }, { &hiPanID, "R30" }, { &v3PanID, "L60" }, { &v4PanID, "R60" },
                                { &humanizeID, "30.00" } } },
        { "Double", { { &v3StepID, "Unison" }, { &v4StepID, "Unison" }, { &v3PanID, "L60" }, { &v4PanID, "R60" },
                      { &loVolID, "-60.00" }, { &hiVolID, "-60.00" }, { &humanizeID, "60.00" } } },
        { "Triad above", { { &hiStepID, "3rd" }, { &v3StepID, "5th above" }, { &v4StepID, "Off" }, { &loVolID, "-60.00" },
                           { &humanizeID, "0.00" } } },
        { "Fifth and octave below", { { &loStepID, "5th" }, { &v4StepID, "Octave below" }, { &v3StepID, "Off" }, { &hiVolID, "-60.00" } } },
        { "Thirds both ways", { { &loStepID, "3rd" }, { &hiStepID, "3rd" }, { &v3StepID, "Off" }, { &v4StepID, "Off" },
                                { &loPanID, "L30" }, { &humanizeID, "0.00" } } },
    };
    for (const auto& e : expected)
    {
        int index = -1;
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            if (processor.getProgramName (i) == e.program)
                index = i;
        ASSERT_GE (index, 0) << e.program;
        processor.setCurrentProgram (index);
        for (const auto& [id, text] : e.texts)
            EXPECT_EQ (parameter (processor, *id).getCurrentValueAsText(), text) << e.program << ", " << *id;
    }
}

// One voice alone, as the voice tests set it: its step, and its place and formant where a case
// gives them; the other voices silent.
struct VoiceCase
{
    const char* name;
    int voice; // 0 low, 1 high, 2 and 3 the third and fourth
    std::vector<std::pair<const juce::String*, float>> settings;
    float pan = 0.0f;

    void setUp (KeyHarness& h) const
    {
        centreEveryVoice (h.processor.apvts);
        if (voice != 0)
            h.set (loVolID, -60.0f);
        if (voice != 1)
            h.set (hiVolID, -60.0f);
        for (const auto& [id, value] : settings)
            h.set (*id, value);
    }
    // The channel a voice placed to one side is measured in: the nearer.
    int channel() const { return pan > 0.0f ? 1 : 0; }
};

void PrintTo (const VoiceCase& c, std::ostream* out)
{
    *out << c.name;
}


// The voices as the tests of their notes take them: each voice at a step, alone; then placed and
// with its formants moved. Steps are choice indices (kSteps, kVoiceSteps).
const VoiceCase kVoiceCases[] = {
    { "low voice, a sixth below", 0, {} },
    { "high voice, a third above", 1, {} },
    { "voice 3, a third above", 2, { { &v3StepID, 10 } } },
    { "voice 4, a fourth below", 3, { { &v4StepID, 5 } } },
    { "voice 3 on the note, at L40 and 3 semitones brighter", 2, { { &v3StepID, 8 }, { &v3PanID, -40 }, { &v3FormantID, 3 } }, -40 },
    { "voice 4 a sixth below, at R70 and 2 semitones deeper", 3, { { &v4StepID, 3 }, { &v4PanID, 70 }, { &v4FormantID, -2 } }, 70 },
    { "high voice at R100, 5 semitones brighter", 1, { { &hiPanID, 100 }, { &hiFormantID, 5 } }, 100 },
    { "low voice at L100, 2 semitones deeper", 0, { { &loPanID, -100 }, { &loFormantID, -2 } }, -100 },
    { "voice 3, a sixth above", 2, { { &v3StepID, 13 } } },
    { "voice 4, an octave above", 3, { { &v4StepID, 15 } } },
};

// Each voice alone at a step of its own, as the level tests take them: the low voice a sixth below,
// the high a third above, the third voice a fourth above, the fourth a fifth below (choice indices).
struct SoloStep
{
    float index;
    int signedStep;
};
const SoloStep kSoloSteps[] = { { 4, -6 }, { 1, 3 }, { 11, 4 }, { 4, -5 } };

class KeyVoice : public ::testing::TestWithParam<VoiceCase>
{
};

// A melody in A minor, each voice alone at its step, measured in the aligned output every 10 ms from
// 40 ms after each start, and where each change lands, at 44.1, 48 and 96 kHz. The same stream in
// other block sizes and, centred, in both channels of a stereo track comes out the same to the bit.
TEST_P (KeyVoice, SingsItsStepInTheKeyFromEachNoteStart)
{
    const auto& c = GetParam();
    // A3 C4 E4 D4 B3 G#3 A3; G#, off the scale, takes the intervals of G under it.
    const std::vector<audiomeasure::Note> notes = { { 57, 0.3, 0.8 }, { 60, 0.8, 1.2 },  { 64, 1.2, 1.7 }, { 62, 1.7, 2.1 },
                                                    { 59, 2.1, 2.5 }, { 56, 2.5, 2.9 }, { 57, 2.9, 3.6 } };
    const std::map<std::string, std::vector<int>> kExpected {
        { "low voice, a sixth below", { 48, 52, 55, 53, 50, 48, 48 } },
        { "high voice, a third above", { 60, 64, 67, 65, 62, 60, 60 } },
        { "voice 3, a third above", { 60, 64, 67, 65, 62, 60, 60 } },
        { "voice 4, a fourth below", { 52, 55, 59, 57, 53, 51, 52 } },
        { "voice 3 on the note, at L40 and 3 semitones brighter", { 57, 60, 64, 62, 59, 56, 57 } },
        { "voice 4 a sixth below, at R70 and 2 semitones deeper", { 48, 52, 55, 53, 50, 48, 48 } },
        { "high voice at R100, 5 semitones brighter", { 60, 64, 67, 65, 62, 60, 60 } },
        { "low voice at L100, 2 semitones deeper", { 48, 52, 55, 53, 50, 48, 48 } },
        { "voice 3, a sixth above", { 65, 69, 72, 71, 67, 65, 65 } },
        { "voice 4, an octave above", { 69, 72, 76, 74, 71, 68, 69 } },
    };
    const auto& expected = kExpected.at (c.name);
    auto frequency = [] (int midiNote) { return 440.0 * std::exp2 ((midiNote - 69) / 12.0); };

    // Where a change lands: the centre of the handover in 20 ms windows, as a cross-fade is heard to
    // change at its middle. R3 spreads a jump of the sung note over its window: the old note can dip
    // and the new show through some 20 ms before the change (27 ms at 96 kHz), and at the low
    // voice's pitches the old note can come back for a period after the dip, up to 15 ms after the
    // start. Both edges are held too.
    const auto landsWithin = 0.01, oldGoneWithin = 0.02;

    // The deepest 10 ms of the voice within 40 ms of note n's start, against the mean of the two
    // notes' steady levels, dB. R3 makes a jump of the sung note dip by about 4 dB and at worst 16; a
    // voice that fell silent at a change would read -40 dB or less.
    auto dipAt = [&] (const Signal& voice, size_t n, double rate)
    {
        auto rms = [&] (double from, double seconds)
        {
            const auto length = (int) (seconds * rate);
            return audiomeasure::rmsWindows (voice.data() + (int) (from * rate), length, length)[0];
        };
        auto steady = [&] (size_t k) { return rms (0.5 * (notes[k].start + notes[k].end) - 0.05, 0.1); };
        auto deepest = 1.0e9;
        for (auto t = notes[n].start - 0.04; t < notes[n].start + 0.04; t += 0.001)
            deepest = std::min (deepest, rms (t, 0.01));
        return 20.0 * std::log10 (deepest / (0.5 * (steady (n - 1) + steady (n))));
    };

    for (const double rate : { 48000.0, 44100.0, 96000.0 })
    {
        const auto firstAheadWithin = rate > 48000.0 ? 0.03 : 0.025;
        // The melody starts `offset` samples later, against the stretchers' hops.
        auto render = [&] (int blockSize, int offset)
        {
            auto melody = audiomeasure::sineMelody (notes, rate, 4.2);
            melody.insert (melody.begin(), (size_t) offset, 0.0f);
            KeyHarness h;
            h.set (keyID, 9.0f);
            h.set (scaleID, 1.0f);
            c.setUp (h);
            h.prepare (rate, blockSize);
            const auto out = h.process ({ melody, melody }, { blockSize });
            if (c.pan == 0.0f)
                EXPECT_EQ (out[0], out[1]) << "identical channels in, identical channels out";
            const auto latency = h.latency();
            EXPECT_GT (latency, 0);
            EXPECT_LE (latency, (int) (0.2 * rate));
            const auto& channel = out[(size_t) c.channel()];
            return Signal (channel.begin() + latency + offset, channel.end());
        };

        const auto voice = render (512, 0);
        if (c.voice == 1 || c.voice == 2)
            EXPECT_EQ (voice, render (64, 0)) << "the host's block size changes nothing";
        const auto heard = audiomeasure::framesInTune (voice, notes, expected, rate);
        EXPECT_TRUE (heard.atLeast (0.99, 250)) << rate << " Hz: " << heard.right << " of " << heard.frames;
        std::printf ("%s, %g Hz: %d of %d frames right\n", c.name, rate, heard.right, heard.frames);
        auto latest = 0.0;

        for (const int offset : { 0, 64, 128, 192 })
        {
            const auto shifted = offset == 0 ? voice : render (512, offset);
            for (size_t n = 1; n < notes.size(); ++n)
            {
                const auto start = (int) (notes[n].start * rate), around = (int) (0.05 * rate);
                const auto where = ::testing::Message() << rate << " Hz, offset " << offset << ", note " << n;
                EXPECT_GT (dipAt (shifted, n, rate), -18.0) << "no gap where the sung note changes, " << where;

                if (expected[n] == expected[n - 1])
                    continue;
                const auto change = audiomeasure::handover (shifted, start - around, start + around, 24, (int) (0.02 * rate),
                                                            frequency (expected[n - 1]), frequency (expected[n]), rate);
                EXPECT_NEAR (change.centre / rate, notes[n].start, landsWithin) << where;
                latest = std::max (latest, std::abs (change.centre / rate - notes[n].start));
                EXPECT_NEAR (change.first / rate, notes[n].start, firstAheadWithin) << where;
                EXPECT_NEAR (change.lasting / rate, notes[n].start, oldGoneWithin) << where;
            }
        }
        std::printf ("%s, %g Hz: every change lands within %.1f ms of its note's start\n", c.name, rate, 1000.0 * latest);
    }
}

INSTANTIATE_TEST_SUITE_P (Voices, KeyVoice, ::testing::ValuesIn (kVoiceCases),
                          [] (const auto& info) { return "case" + std::to_string (info.index); });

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

// A sung vowel alternating two notes: each note sung again comes out at the same level in the voice,
// at every rate, and the voices never run short of output.
TEST (KeyAudio, ANoteSungAgainComesOutAtTheSameLevel)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        std::vector<audiomeasure::Sung> sung;
        for (int n = 0; n < 14; ++n)
            sung.push_back ({ n % 2 == 0 ? 60 : 64, 0.4 });
        sung.push_back ({ -1, 0.3 }); // a breath, as long as the latency
        const auto melody = audiomeasure::sing (sung, rate, 0.03, 0.0, 11); // no vibrato: every repeat is sung alike

        for (int v = 0; v < 4; ++v)
        {
            KeyHarness h (1);
            soloKeyVoice (h, v, kSoloSteps[v].index);
            h.prepare (rate, 512);
            const auto out = h.processMono (melody.samples, 512);
            const auto latency = h.latency();

            std::map<int, std::vector<double>> levels; // sung note -> the voice's level at each repeat, dB
            for (size_t n = 1; n < melody.starts.size(); ++n)
            {
                const auto from = (int) ((melody.starts[n].seconds + 0.1) * rate) + latency;
                const auto to = (int) ((melody.endOf (n, rate) - 0.05) * rate) + latency;
                ASSERT_LT (to, (int) out.size());
                const auto rms = audiomeasure::rmsWindows (out.data() + from, to - from, to - from)[0];
                levels[melody.starts[n].midiNote].push_back (20.0 * std::log10 (rms));
            }
            for (const auto& [note, dB] : levels)
            {
                const auto [low, high] = std::minmax_element (dB.begin(), dB.end());
                EXPECT_LE (*high - *low, 1.0) << "rate " << rate << ", voice " << v << ", note " << note;
                std::printf ("%g Hz, voice %d, sung %d: repeats within %.2f dB\n", rate, v, note, *high - *low);
            }
            h.processor.getVoicesWorker().waitUntilIdle();
            EXPECT_EQ (h.processor.getVoices().getUnderruns(), 0);
            EXPECT_EQ (h.processor.getVoices().getLateChanges(), 0);
        }
    }
}

// A key change and a mix change set with the blocks that start at 1.0 s and 1.5 s of the input are
// heard there in the latency-compensated output, whatever the block size and the pace, and the
// renderer's --at gives the same output to the bit.
TEST (KeyTiming, AChangeIsHeardAtTheInputSampleItComesWith)
{
    const double rate = 48000.0;
    const auto held = audiomeasure::sine (440.0 * std::exp2 ((58 - 69) / 12.0), rate, (int) rate * 2, 0.3f); // Bb3
    auto frequency = [] (int midiNote) { return 440.0 * std::exp2 ((midiNote - 69) / 12.0); };

    TempFolder temp;
    writeWav (temp / "in.wav", { held }, rate);
    double r;
    int bits;
    const auto rendered = renderInFolder (temp, { "--key", "Eb", "--high", "3rd", "--loVol", "-60", "--at", "1.0", "key=Ab",
                                                  "--at", "1.5", "mix=0" },
                                          r, bits);

    for (const int block : { 64, 480 })
        for (const bool paced : { false, true })
        {
            KeyHarness h (1);
            h.set (keyID, 3.0f); // Eb: a third above Bb is D
            h.set (loVolID, -60.0f);
            h.prepare (rate, block);
            const auto latency = h.latency();
            auto input = held;
            input.resize ((input.size() + (size_t) latency + (size_t) block) / (size_t) block * (size_t) block, 0.0f);
            const auto at = [&] (double seconds) { return (int) std::lround (seconds * rate) / block; };
            const auto out = h.processSourceInEveryChannel (input, block, paced,
                                                            { { at (1.0), &keyID, 8.0f }, { at (1.5), &mixID, 0.0f } })
                                 .front();
            const Signal aligned (out.begin() + latency, out.begin() + latency + (long) held.size());
            const auto label = ::testing::Message() << "blocks of " << block << (paced ? ", paced" : ", back to back");

            // Ab: a third above Bb is Db.
            const auto change = audiomeasure::handover (aligned, (int) (0.9 * rate), (int) (1.1 * rate), 24, (int) (0.02 * rate),
                                                        frequency (62), frequency (61), rate);
            EXPECT_NEAR (change.centre / rate, 1.0, 0.01) << label;

            // From the mix's ramp on, the dry input alone, to the bit.
            int firstDry = (int) aligned.size();
            while (firstDry > 0 && aligned[(size_t) firstDry - 1] == held[(size_t) firstDry - 1])
                --firstDry;
            EXPECT_GE (firstDry, (int) (1.5 * rate)) << label;
            EXPECT_LE (firstDry, (int) ((1.5 + LevelRamps::rampSeconds) * rate) + 1) << label;

            for (size_t i = 0; i < aligned.size(); ++i)
                ASSERT_EQ (aligned[i], rendered.getSample (0, (int) i)) << label << ", sample " << i;
        }
}

class KeyFormantsOfVoice : public ::testing::TestWithParam<int>
{
};

// A steady vowel held on notes from a bass's to a soprano's, each voice alone (the low voice a sixth
// below, the high a third above, the third voice a fourth above, the fourth a fifth below, C major):
// the voice comes out within 3 dB of the input's level, and its fundamental is no further under its
// octave partial than the sung note's own is (within 6 dB), so it is heard at its note, not an
// octave up.
TEST_P (KeyFormantsOfVoice, IsHeardAtItsNoteAndLevelFromE2ToC6)
{
    const auto v = GetParam();
    const double rate = 48000.0;
    auto frequency = [] (int midiNote) { return 440.0 * std::exp2 ((midiNote - 69) / 12.0); };
    struct Measured
    {
        double level, fundamentalOverOctave; // dB
    };
    auto measure = [&] (const float* samples, int length, double fundamental)
    {
        const auto rms = audiomeasure::rmsWindows (samples, length, length)[0];
        return Measured { 20.0 * std::log10 (rms),
                          10.0 * std::log10 (audiomeasure::tonePower (samples, length, fundamental, rate)
                                             / audiomeasure::tonePower (samples, length, 2.0 * fundamental, rate)) };
    };

    // Each voice's step on every note, and for the third voice the wider steps above that keep the
    // singer's formants where they came out loudest on a sawtooth.
    struct Case
    {
        SoloStep step;
        std::vector<int> sung;
    };
    std::vector<Case> cases = { { kSoloSteps[v], { 40, 52, 57, 60, 64, 67, 69, 72, 76, 79, 81, 84 } } };
    if (v == 2)
        cases.insert (cases.end(), { { { 13, 6 }, { 52, 55, 57 } }, { { 12, 5 }, { 57, 59, 60 } } });

    for (const auto& c : cases)
    for (const bool sawtooth : { false, true })
    for (const int sung : c.sung)
    {
        const auto input = sawtooth ? audiomeasure::sawtooth (frequency (sung), rate, (int) rate * 2)
                                    : audiomeasure::vowel (frequency (sung), rate, (int) rate * 2);
        const auto from = (int) rate, length = (int) rate / 2;
        const auto dry = measure (input.data() + from, length, frequency (sung));

        KeyHarness h (1);
        soloKeyVoice (h, v, c.step.index);
        h.prepare (rate, 512);
        const auto out = h.processMono (input, 512);
        const int voiceNote = h.processor.getVoices().getVoiceNote (v);
        const auto step = c.step.signedStep;
        const auto expectedNote = sung + KeyHarmony (0, KeyHarmony::Scale::major, std::abs (step), step > 0).semitonesFor (sung);
        ASSERT_EQ (voiceNote, expectedNote) << "sung " << sung << ", voice " << v;
        const auto wet = measure (out.data() + from + h.latency(), length, frequency (voiceNote));
        const auto where = ::testing::Message() << (sawtooth ? "sawtooth " : "vowel ") << "sung " << sung << ", voice " << v
                                                << " at " << voiceNote;
        std::printf ("%s sung %d, voice %d step %+d at %d: level %+.2f dB, fundamental vs octave %+.1f dB (input %+.1f dB)\n",
                     sawtooth ? "sawtooth" : "vowel", sung, v, step, voiceNote, wet.level - dry.level,
                     wet.fundamentalOverOctave, dry.fundamentalOverOctave);
        EXPECT_NEAR (wet.level, dry.level, 3.0) << where;
        EXPECT_GE (wet.fundamentalOverOctave, std::min (dry.fundamentalOverOctave, 0.0) - 6.0) << where;
    }
}

INSTANTIATE_TEST_SUITE_P (Voices, KeyFormantsOfVoice, ::testing::Values (0, 1, 2, 3),
                          [] (const auto& info) { return "voice" + std::to_string (info.param); });

// The voices' level ceiling, against the voices with it off: notes sung one after another, all
// four voices at once (a 6th below, a 3rd, 4th and 6th above), humanized and not. On a vowel from E2
// to A3, where every voice is within the goal, each note's level stays within 0.1 dB; on a sawtooth
// the 6th above E3 (8.5 dB too loud without it) comes down within 3 dB of the input, and no sample
// steps further than the largest step without the ceiling (no click where the gain moves, at a note
// change or a rest). Levels are taken from 0.4 s into each note: after a change that needs 5.5 dB
// more, the ceiling takes about 0.3 s to bring the voice within 3 dB.
TEST (KeyLevelCeiling, HoldsALoudVoiceDownAndLeavesTheOthers)
{
    const double rate = 48000.0;
    const int noteSamples = (int) rate, restSamples = (int) (0.2 * rate), block = 512;
    auto frequency = [] (int midiNote) { return 440.0 * std::exp2 ((midiNote - 69) / 12.0); };
    KeyVoices::Harmony harmony;
    harmony.steps = { -6, 3, 4, 6 };
    auto dB = [] (const float* x, int n) { return 20.0 * std::log10 (audiomeasure::rmsWindows (x, n, n)[0]); };

    for (const float humanize : { 0.0f, 1.0f })
    for (const bool sawtooth : { false, true })
    {
        harmony.humanize = humanize;
        // E2 A2 E3 A3 with a rest before A3, then (on the sawtooth) E3 again and C5, which no voice needs held down.
        const std::vector<int> notes = sawtooth ? std::vector<int> { 52, 57, 52, 72 } : std::vector<int> { 40, 45, 52, 57 };
        std::vector<float> input;
        for (size_t n = 0; n < notes.size(); ++n)
        {
            const auto tone = sawtooth ? audiomeasure::sawtooth (frequency (notes[n]), rate, noteSamples)
                                       : audiomeasure::vowel (frequency (notes[n]), rate, noteSamples);
            input.insert (input.end(), tone.begin(), tone.end());
            if (n == 2)
                input.insert (input.end(), (size_t) restSamples, 0.0f);
        }
        auto startOf = [&] (size_t n) { return (int) n * noteSamples + (n > 2 ? restSamples : 0); };

        auto render = [&] (bool ceiling)
        {
            KeyVoices voices;
            voices.setLevelCeiling (ceiling);
            voices.prepare (rate, 1, block, harmony);
            const auto latency = voices.getLatencySamples();
            std::vector<float> padded (input);
            padded.resize (input.size() + (size_t) latency + block, 0.0f);
            std::array<std::vector<float>, KeyVoices::numVoices> out;
            for (auto& o : out)
                o.assign (padded.size(), 0.0f);
            for (size_t at = 0; at + block <= padded.size(); at += block)
                processMonoKeyVoices (voices, padded.data(), out, at, block, harmony);
            for (auto& o : out)
                o.erase (o.begin(), o.begin() + latency);
            return out;
        };
        const auto with = render (true), without = render (false);

        for (int v = 0; v < KeyVoices::numVoices; ++v)
        {
            auto largestStep = [&] (const std::vector<float>& x)
            {
                float largest = 0.0f;
                for (size_t i = 1; i < x.size(); ++i)
                    largest = std::max (largest, std::abs (x[i] - x[i - 1]));
                return largest;
            };
            EXPECT_LE (largestStep (with[(size_t) v]), largestStep (without[(size_t) v]) * 1.001f) << "humanize " << humanize << ", voice " << v;
            for (size_t n = 0; n < notes.size(); ++n)
            {
                const auto from = startOf (n) + (int) (0.4 * rate), length = (int) (0.55 * rate);
                const auto level = dB (with[(size_t) v].data() + from, length), off = dB (without[(size_t) v].data() + from, length);
                const auto dry = dB (input.data() + from, length);
                std::printf ("humanize %g, %s sung %d, voice %d: %+.2f dB with the ceiling, %+.2f dB without\n", humanize,
                             sawtooth ? "sawtooth" : "vowel", notes[n], v, level - dry, off - dry);
                const auto where = ::testing::Message() << "humanize " << humanize << (sawtooth ? ", sawtooth" : ", vowel")
                                                        << " sung " << notes[n] << ", voice " << v;
                if (! sawtooth)
                    EXPECT_NEAR (level, off, 0.1) << where;
                else
                    EXPECT_NEAR (level, dry, 3.0) << where;
            }
        }
    }
}

// A note sung out of silence high enough that the voice below moves its formants: the voice comes in
// at the note's start (half its steady amplitude within 10 ms), wherever the note falls against the
// stretcher's hops. Set with the pitch, the formant scale came in up to 47 ms late.
TEST (KeyFormants, AVoiceThatMovesItsFormantsComesInAtTheNoteStart)
{
    const double rate = 48000.0;
    auto frequency = [] (int midiNote) { return 440.0 * std::exp2 ((midiNote - 69) / 12.0); };
    const std::vector<audiomeasure::Note> notes = { { 62, 0.3, 1.0 } }; // D4; a sixth below in C major: F3
    for (const int offset : { 0, 128, 320, 704 })
    {
        auto melody = audiomeasure::sineMelody (notes, rate, 1.3);
        melody.insert (melody.begin(), (size_t) offset, 0.0f);
        KeyHarness h (1);
        h.set (hiVolID, -60.0f);
        h.prepare (rate, 1024);
        const auto out = h.processMono (melody, 1024);
        const Signal voice (out.begin() + h.latency() + offset, out.end());

        const int start = (int) (0.3 * rate), window = (int) (0.02 * rate);
        auto power = [&] (int centre) { return audiomeasure::tonePower (voice.data() + centre - window / 2, window, frequency (53), rate); };
        const auto steady = power ((int) (0.6 * rate));
        int reached = start + (int) (0.05 * rate);
        for (int centre = start - (int) (0.05 * rate); centre < reached; centre += 48)
            if (power (centre) > steady / 4)
                reached = centre;
        EXPECT_LE (std::abs (reached - start), (int) (0.01 * rate)) << "offset " << offset << ": "
                                                                    << 1000.0 * (reached - start) / rate << " ms";
    }
}


// A host that restores a session after preparing the plug-in hands it the settings with its first
// block: the output is the one of the plug-in prepared with them, to the bit, paced or not.
TEST (KeySettings, ReachingThePluginWithItsFirstBlockGiveWhatPreparingWithThemGives)
{
    const double rate = 48000.0;
    struct Settings
    {
        const char* what;
        std::vector<std::pair<const juce::String*, float>> values;
    };
    const Settings cases[] = {
        { "key, steps and formants", { { &keyID, 4.0f }, { &loStepID, 1.0f }, { &hiStepID, 4.0f }, { &loFormantID, -3.0f } } },
        { "four voices, humanized", { { &v3StepID, 12.0f }, { &v4StepID, 1.0f }, { &humanizeID, 80.0f }, { &hiPanID, -100.0f } } },
        { "keyboard notes, none held", { { &harmonyID, 1.0f }, { &v3StepID, 10.0f } } },
    };
    const auto melody = audiomeasure::sing ({ { -1, 0.1 }, { 57, 0.5 }, { 64, 0.4 }, { 60, 0.6 } }, rate, 0.03, 20.0, 2).samples;
    for (const auto& c : cases)
        for (const bool paced : { false, true })
        {
            auto render = [&] (bool settingsFirst)
            {
                KeyHarness h;
                h.processor.setNonRealtime (! paced);
                auto apply = [&] { for (const auto& [id, value] : c.values) h.set (*id, value); };
                if (settingsFirst)
                    apply();
                h.prepare (rate, 256);
                if (! settingsFirst)
                    apply();
                return runInBlocks (h.processor, { melody, melody }, { 256 }, {}, paced);
            };
            EXPECT_EQ (render (false), render (true)) << c.what << (paced ? ", paced" : ", offline");
        }
}
