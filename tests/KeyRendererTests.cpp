// The renderer running Harlox Key: harmony in key from the sung notes, the notes it lists, and the
// same output as the plug-in in real time.
#include "AudioMeasure.h"
#include "ProcessorHarness.h"
#include "RenderHarness.h"


namespace
{
// A tune in D major, and the notes of its harmony a third above and a sixth below, in the key.
const std::vector<audiomeasure::Sung> kDMajorTune { { 62, 0.35 }, { 64, 0.3 },  { 66, 0.3 },  { 67, 0.4 }, { -1, 0.25 },
                                                    { 69, 0.3 },  { 71, 0.25 }, { 73, 0.3 },  { 74, 0.5 } };
struct Harmonised
{
    int sung, thirdAbove, sixthBelow;
    const char *name, *low, *high;
};
const Harmonised kDMajorHarmony[] = { { 62, 66, 54, "D4", "m6", "M3" },  { 64, 67, 55, "E4", "M6", "m3" },
                                      { 66, 69, 57, "F#4", "M6", "m3" }, { 67, 71, 59, "G4", "m6", "M3" },
                                      { 69, 73, 61, "A4", "m6", "M3" },  { 71, 74, 62, "B4", "M6", "m3" },
                                      { 73, 76, 64, "C#5", "M6", "m3" }, { 74, 78, 66, "D5", "m6", "M3" } };

struct NotesLine
{
    double seconds;
    juce::String note, low, high;
};

std::vector<NotesLine> readNotes (const juce::File& file)
{
    std::vector<NotesLine> lines;
    juce::StringArray text;
    text.addLines (file.loadFileAsString());
    for (const auto& line : text)
    {
        const auto words = juce::StringArray::fromTokens (line, " ", "");
        if (! line.startsWith ("#") && words.size() == 4)
            lines.push_back ({ words[0].getDoubleValue(), words[1], words[2], words[3] });
    }
    return lines;
}

} // namespace

TEST (Renderer, HarmonyInKeyFollowsTheSungNotes)
{
    const double rate = 48000.0;
    TempFolder temp;
    const auto tune = audiomeasure::sing (kDMajorTune, rate, 0.04, 40.0, 9);
    writeWav (temp / "in.wav", { tune.samples }, rate);
    const juce::StringArray key { "--key", "D", "--scale", "major", "--low", "6th", "--high", "3rd", "--notes",
                                  (temp / "notes.txt").getFullPathName() };

    // The notes file: every note sung, once, near its start, with the intervals its voices take.
    double r;
    int bits;
    auto options = key;
    options.addArray ({ "--hiVol", "-60" });
    const auto low = renderInFolder (temp, options, r, bits);
    const auto lines = readNotes (temp / "notes.txt");
    ASSERT_EQ (lines.size(), std::size (kDMajorHarmony));
    for (size_t n = 0; n < lines.size(); ++n)
    {
        EXPECT_EQ (lines[n].note, kDMajorHarmony[n].name);
        EXPECT_EQ (lines[n].low, kDMajorHarmony[n].low) << lines[n].note;
        EXPECT_EQ (lines[n].high, kDMajorHarmony[n].high) << lines[n].note;
        EXPECT_NEAR (lines[n].seconds, tune.starts[n].seconds, 0.01) << lines[n].note;
    }

    // The harmony in effect (a change counts from its cross-fade's middle), in 10 ms frames inside
    // every note from 40 ms after its start: the key's third above and sixth below the note sung.
    int frames = 0, right = 0;
    for (size_t n = 0; n < tune.starts.size(); ++n)
    {
        const auto start = tune.starts[n].seconds;
        const auto end = tune.endOf (n, rate);
        for (double t = start + 0.04; t < end - 0.01; t += 0.01, ++frames)
        {
            const auto line = std::find_if (lines.rbegin(), lines.rend(), [t] (const NotesLine& l) { return l.seconds <= t; });
            right += line != lines.rend() && line->low == kDMajorHarmony[n].low && line->high == kDMajorHarmony[n].high ? 1 : 0;
        }
    }
    EXPECT_GE (right, 0.99 * frames) << right << " of " << frames;

    // Each voice alone plays those notes: over every note, the voice's harmonics are strongest at
    // the harmony's note, against a semitone or a tone off and an octave off.
    options = key;
    options.addArray ({ "--loVol", "-60" });
    const auto high = renderInFolder (temp, options, r, bits);
    for (const auto* voice : { &low, &high })
    {
        const auto* samples = voice->getReadPointer (0);
        auto harmonics = [&] (int note, int from, int length)
        {
            double sum = 0.0;
            for (int k = 1; k <= 8; ++k)
                sum += std::pow (0.84, k - 1)
                     * std::sqrt (audiomeasure::tonePower (samples + from, length, k * 440.0 * std::exp2 ((note - 69) / 12.0), rate));
            return sum;
        };
        for (size_t n = 0; n < tune.starts.size(); ++n)
        {
            const auto start = tune.starts[n].seconds;
            const auto end = tune.endOf (n, rate);
            const auto expected = voice == &low ? kDMajorHarmony[n].sixthBelow : kDMajorHarmony[n].thirdAbove;
            const auto from = (int) ((start + 0.04) * rate), length = (int) ((end - start - 0.05) * rate);
            for (const auto other : { -12, -2, -1, 1, 2, 12 })
                EXPECT_GT (harmonics (expected, from, length), harmonics (expected + other, from, length))
                    << (voice == &low ? "low voice, note " : "high voice, note ") << n << ", against " << other;
        }
    }

    // The same render again is the same to the bit.
    options = key;
    options.addArray ({ "--hiVol", "-60" });
    const auto again = renderInFolder (temp, options, r, bits);
    for (int i = 0; i < low.getNumSamples(); ++i)
        ASSERT_EQ (low.getSample (0, i), again.getSample (0, i)) << i;
}

TEST (Renderer, HarmonyInKeyEqualsHarloxKeyInRealTime)
{
    // The renderer's harmony in key is Harlox Key's: the plug-in's processor driven as a host drives
    // it, blocks of 64 and 512, back to back and at a host's pace, gives the render to the bit.
    const double rate = 48000.0;
    TempFolder temp;
    const auto tune = audiomeasure::sing (kDMajorTune, rate, 0.04, 40.0, 9);
    writeWav (temp / "in.wav", { tune.samples }, rate);
    double r;
    int bits;
    const auto rendered = renderInFolder (temp, { "--key", "D", "--low", "6th", "--high", "3rd" }, r, bits);
    ASSERT_EQ (rendered.getNumSamples(), (int) tune.samples.size());

    for (const int block : { 64, 512 })
    {
        for (const bool paced : { false, true })
        {
            KeyHarness h (1);
            h.set (keyID, 2.0f); // D
            h.prepare (rate, block);
            const auto latency = h.latency();

            // Whole blocks that reach past the render's end by the latency.
            auto input = tune.samples;
            input.resize ((input.size() + (size_t) latency + (size_t) block) / (size_t) block * (size_t) block, 0.0f);
            const auto output = h.processSourceInEveryChannel (input, block, paced, {}).front();

            const auto label = ::testing::Message() << "blocks of " << block << (paced ? ", paced" : ", back to back");
            for (int i = 0; i < rendered.getNumSamples(); ++i)
                ASSERT_EQ (output[(size_t) (i + latency)], rendered.getSample (0, i)) << label << ", sample " << i;
        }
    }
}

TEST (Renderer, HarmonyInKeyTakesKeyChangesAndRefusesBadSettings)
{
    const double rate = 44100.0;
    TempFolder temp;
    // E4 then D4: a third above D is F in C major and F# in G major.
    writeWav (temp / "in.wav", { audiomeasure::sing ({ { 64, 0.5 }, { 62, 0.5 } }, rate, 0.03, 30.0, 4).samples }, rate);
    const auto notes = (temp / "notes.txt").getFullPathName();
    double r;
    int bits;
    renderInFolder (temp, { "--key", "C", "--high", "3rd", "--notes", notes }, r, bits);
    auto lines = readNotes (temp / "notes.txt");
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_EQ (lines[0].high + " " + lines[1].high, "m3 m3");
    EXPECT_EQ (lines[0].low + " " + lines[1].low, "M6 M6") << "a voice without a step takes Harlox Key's own, a sixth below";
    renderInFolder (temp, { "--key", "C", "--high", "3rd", "--notes", notes, "--at", "0.25", "key=G" }, r, bits);
    lines = readNotes (temp / "notes.txt");
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_EQ (lines[0].high + " " + lines[1].high, "m3 M3");

    const auto in = (temp / "in.wav").getFullPathName(), out = (temp / "other.wav").getFullPathName();
    const juce::StringArray refused[] = {
        { "--key", "H", "--high", "3rd", in, out },           { "--key", "C", "--scale", "lydian", "--high", "3rd", in, out },
        { "--key", "C", "--high", "9th", in, out },           { "--key", "C", "--hiInterval", "P5", in, out },
        { "--scale", "minor", "--high", "3rd", in, out },     { "--high", "3rd", in, out },
        { "--notes", notes, in, out },                        { "--key", "C", "--high", "3rd", "--at", "0.2", "key=X", in, out },
        { "--at", "0.2", "key=G", in, out },                  { "--key", "C", "--high", "3rd", "--notes", out, in, out },
    };
    for (const auto& args : refused)
    {
        juce::String error;
        EXPECT_FALSE (parseRenderArguments (args, error)) << args.joinIntoString (" ");
        EXPECT_TRUE (error.isNotEmpty());
    }
    EXPECT_FALSE ((temp / "other.wav").exists());
}

TEST (Renderer, AMidiFileSteersHarloxKeyAsAHostsMidiDoes)
{
    // Chords in a Standard MIDI File at 100 bpm on two tracks: the render equals Harlox Key fed the
    // same MIDI at the samples the file's times fall on, and refuses what it cannot play.
    const double rate = 48000.0;
    TempFolder temp;
    const auto tune = audiomeasure::sing (kDMajorTune, rate, 0.04, 40.0, 9);
    writeWav (temp / "in.wav", { tune.samples }, rate);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence tempo, chords;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (600000)); // 0.6 s a beat
    const int ticks[] = { 120, 700, 1333, 2000 };
    const int notes[][2] = { { 57, 66 }, { 59, 67 }, { 54, 70 }, { 62, 69 } };
    juce::MidiBuffer expected;
    for (int c = 0; c < 4; ++c)
        for (const auto note : notes[c])
        {
            chords.addEvent (juce::MidiMessage::noteOn (1 + c, note, (juce::uint8) 90), ticks[c]);
            chords.addEvent (juce::MidiMessage::noteOff (1 + c, note), c < 3 ? ticks[c + 1] : 2600);
            const auto at = [&] (int tick) { return (int) std::llround (tick * 0.6 / 480.0 * rate); };
            expected.addEvent (juce::MidiMessage::noteOn (1 + c, note, (juce::uint8) 90), at (ticks[c]));
            expected.addEvent (juce::MidiMessage::noteOff (1 + c, note), at (c < 3 ? ticks[c + 1] : 2600));
        }
    file.addTrack (tempo);
    file.addTrack (chords);
    {
        juce::FileOutputStream stream (temp / "chords.mid");
        ASSERT_TRUE (file.writeTo (stream));
    }

    double r;
    int bits;
    const auto midi = (temp / "chords.mid").getFullPathName();
    const auto rendered = renderInFolder (temp, { "--key", "D", "--harmony", "MIDI Notes", "--midi", midi }, r, bits);
    ASSERT_EQ (rendered.getNumSamples(), (int) tune.samples.size());

    KeyHarness h (1);
    h.set (keyID, 2.0f);
    h.set (harmonyID, 1.0f);
    h.processor.setNonRealtime (true);
    h.prepare (rate, 512);
    auto input = tune.samples;
    input.resize (input.size() + (size_t) h.latency(), 0.0f);
    const auto output = runInBlocks (h.processor, { input }, { 512 }, expected).front();
    for (int i = 0; i < rendered.getNumSamples(); ++i)
        ASSERT_EQ (output[(size_t) (i + h.latency())], rendered.getSample (0, i)) << "sample " << i;

    (temp / "text.mid").replaceWithText ("not MIDI");
    const auto in = (temp / "in.wav").getFullPathName(), out = (temp / "other.wav").getFullPathName();
    const juce::StringArray refused[] = { { "--midi", midi, in, out },
                                          { "--key", "C", "--midi", (temp / "none.mid").getFullPathName(), in, out } };
    for (const auto& args : refused)
    {
        juce::String error;
        EXPECT_FALSE (parseRenderArguments (args, error)) << args.joinIntoString (" ");
        EXPECT_TRUE (error.isNotEmpty());
    }
    const auto unreadable = parse ({ "--key", "C", "--midi", (temp / "text.mid").getFullPathName(), in, out });
    ASSERT_TRUE (unreadable);
    RenderSummary summary;
    EXPECT_TRUE (renderFile (*unreadable, summary).contains ("Standard MIDI File"));
    EXPECT_FALSE ((temp / "other.wav").exists());
}
