#include "AudioMeasure.h"
#include "KeyProcessor.h"
#include "PluginProcessor.h"
#include "RenderJob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
struct TempFolder
{
    juce::TemporaryFile folder;
    TempFolder() { folder.getFile().createDirectory(); }
    ~TempFolder() { folder.getFile().deleteRecursively(); }
    juce::File operator/ (const char* name) const { return folder.getFile().getChildFile (name); }
};

void writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double rate)
{
    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels.front().size());
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom ((int) c, 0, channels[c].data(), buffer.getNumSamples());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels.size(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::AudioBuffer<float> readWav (const juce::File& file, double& rate, int& bits)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    EXPECT_NE (reader, nullptr);
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    bits = (int) reader->bitsPerSample;
    return buffer;
}

std::optional<RenderSettings> parse (const juce::StringArray& args)
{
    juce::String error;
    return parseRenderArguments (args, error);
}

// Renders in.wav to out.wav in the folder with the given options and reads the result back.
juce::AudioBuffer<float> renderInFolder (const TempFolder& temp, juce::StringArray options, double& rate, int& bits)
{
    options.add ((temp / "in.wav").getFullPathName());
    options.add ((temp / "out.wav").getFullPathName());
    const auto settings = parse (options);
    EXPECT_TRUE (settings);
    if (! settings)
        return {};
    RenderSummary summary;
    EXPECT_EQ (renderFile (*settings, summary), "");
    return readWav (temp / "out.wav", rate, bits);
}
} // namespace

TEST (Renderer, DryRenderIsAlignedWithTheInputAndKeepsItsLength)
{
    TempFolder temp;
    const auto left = audiomeasure::noise (30000, 0.8f, 1), right = audiomeasure::noise (30000, 0.8f, 2);
    writeWav (temp / "in.wav", { left, right }, 48000.0);

    juce::String error;
    auto settings = parseRenderArguments ({ "--mix", "0", "--block-size", "300", (temp / "in.wav").getFullPathName(),
                                            (temp / "out.wav").getFullPathName() },
                                          error);
    ASSERT_TRUE (settings) << error;
    RenderSummary summary;
    ASSERT_EQ (renderFile (*settings, summary), "");
    EXPECT_EQ (summary.latencySamples, 2400);

    double rate;
    int bits;
    const auto out = readWav (temp / "out.wav", rate, bits);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (bits, 32);
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), 30000);
    for (int i = 0; i < 30000; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), left[(size_t) i]) << i;
        ASSERT_EQ (out.getSample (1, i), right[(size_t) i]) << i;
    }
    EXPECT_FALSE ((temp / ".out.wav.partial").exists());
}

TEST (Renderer, KeepLatencyDelaysLikeAHostAndKeepsTheTail)
{
    TempFolder temp;
    const auto input = audiomeasure::noise (10000, 0.5f);
    writeWav (temp / "in.wav", { input }, 44100.0);

    double rate;
    int bits;
    const auto out = renderInFolder (temp, { "--mix", "0", "--keep-latency", "--bit-depth", "24" }, rate, bits);
    EXPECT_EQ (bits, 24);
    ASSERT_EQ (out.getNumSamples(), 10000 + 2205);
    EXPECT_EQ (out.getSample (0, 2204), 0.0f);
    for (int i = 0; i < 10000; ++i)
        ASSERT_NEAR (out.getSample (0, i + 2205), input[(size_t) i], 1.0e-6f) << i;
}

TEST (Renderer, ParametersTakeTheirOwnValueTexts)
{
    TempFolder temp;
    writeWav (temp / "in.wav", { audiomeasure::sine (200.0, 44100.0, 88200) }, 44100.0);

    // The low voice alone, a major third down.
    double rate;
    int bits;
    const auto out = renderInFolder (temp, { "--loInterval", "M3", "--hiVol", "-60 dB" }, rate, bits);
    const auto measured = audiomeasure::peakFrequency (out.getReadPointer (0) + 44100, 44100, rate);
    EXPECT_NEAR (audiomeasure::cents (measured, 200.0 * std::exp2 (-4.0 / 12.0)), 0.0, 5.0);
}

TEST (Renderer, RefusesBadCommandLines)
{
    TempFolder temp;
    writeWav (temp / "in.wav", { audiomeasure::noise (1000, 0.5f) }, 44100.0);
    const auto in = (temp / "in.wav").getFullPathName(), out = (temp / "out.wav").getFullPathName();

    const juce::StringArray cases[] = {
        { "--frobnicate", in, out },          { "--loInterval", "p5", in, out },     { "--hiInterval", "fifth", in, out },
        { "--mix", "abc", in, out },          { "--loVol", "-6x", in, out },          { "--output", "nan", in, out },
        { "--block-size", "0", in, out },     { "--block-size", "8193", in, out },   { "--bit-depth", "20", in, out },
        { "--mix", in, out },                 { in },                                 { in, in },
        { in, out, "extra.wav" },             { "--mix" },
    };

    for (const auto& args : cases)
    {
        juce::String error;
        EXPECT_FALSE (parseRenderArguments (args, error)) << args.joinIntoString (" ").toStdString();
        EXPECT_TRUE (error.isNotEmpty());
    }
    EXPECT_FALSE ((temp / "out.wav").exists());
}

TEST (Renderer, FailedRendersWriteNothing)
{
    TempFolder temp;
    (temp / "text.wav").replaceWithText ("not audio");
    writeWav (temp / "slow.wav", { audiomeasure::noise (1000, 0.5f) }, 4000.0);
    writeWav (temp / "surround.wav", std::vector<std::vector<float>> (3, audiomeasure::noise (1000, 0.5f)), 44100.0);

    for (const auto* name : { "missing.wav", "text.wav", "slow.wav", "surround.wav" })
    {
        auto settings = parse ({ (temp / name).getFullPathName(), (temp / "out.wav").getFullPathName() });
        ASSERT_TRUE (settings);
        RenderSummary summary;
        EXPECT_NE (renderFile (*settings, summary), "") << name;
        EXPECT_FALSE ((temp / "out.wav").exists()) << name;
        EXPECT_FALSE ((temp / ".out.wav.partial").exists()) << name;
    }
}

TEST (Renderer, ATimelineOfChangesPlaysAHarmonyLine)
{
    TempFolder temp;
    const double rate = 48000.0;
    writeWav (temp / "in.wav", { audiomeasure::sine (200.0, rate, (int) (1.5 * rate)) }, rate);
    (temp / "changes.txt").replaceWithText ("# time parameter value\n"
                                            "0.5  hiInterval  M3\n"
                                            "\n"
                                            "1.0\thiInterval\tP4\n");

    double outRate;
    int bits;
    const auto byOption = renderInFolder (temp, { "--loVol", "-60", "--at", "0.5", "hiInterval=M3", "--at", "1.0",
                                                  "hiInterval=P4" }, outRate, bits);
    const auto byFile = renderInFolder (temp, { "--loVol", "-60", "--automation", (temp / "changes.txt").getFullPathName() },
                                        outRate, bits);
    const auto again = renderInFolder (temp, { "--loVol", "-60", "--automation", (temp / "changes.txt").getFullPathName() },
                                       outRate, bits);

    // Each segment at its interval, in the output aligned with the input.
    const std::pair<double, int> segments[] = { { 0.1, 7 }, { 0.6, 4 }, { 1.1, 5 } };
    for (const auto& [start, semitones] : segments)
    {
        const auto measured = audiomeasure::peakFrequency (byOption.getReadPointer (0) + (int) (start * rate), (int) (0.35 * rate), rate);
        EXPECT_NEAR (audiomeasure::cents (measured, 200.0 * std::exp2 (semitones / 12.0)), 0.0, 5.0) << start << " s";
    }

    ASSERT_EQ (byFile.getNumSamples(), byOption.getNumSamples());
    for (int i = 0; i < byFile.getNumSamples(); ++i)
    {
        ASSERT_EQ (byFile.getSample (0, i), byOption.getSample (0, i)) << i;
        ASSERT_EQ (again.getSample (0, i), byFile.getSample (0, i)) << "renders differ at " << i;
    }
}

TEST (Renderer, ALevelChangeStartsAtTheSampleItNames)
{
    TempFolder temp;
    const auto input = audiomeasure::noise (24000, 0.8f, 3);
    writeWav (temp / "in.wav", { input }, 48000.0);

    double rate;
    int bits;
    const auto out = renderInFolder (temp, { "--mix", "0", "--block-size", "512", "--at", "0.2501", "output=-12" }, rate, bits);
    const auto at = 12005, ramp = 960;
    for (int i = 0; i < at; ++i)
        ASSERT_EQ (out.getSample (0, i), input[(size_t) i]) << i;
    EXPECT_NE (out.getSample (0, at + 10), input[(size_t) at + 10]);
    for (int i = at + ramp; i < 24000; ++i)
        ASSERT_EQ (out.getSample (0, i), input[(size_t) i] * std::pow (10.0f, -12.0f / 20.0f)) << i;
}

TEST (Renderer, RefusesBadTimelinesAndValuesOutsideTheirRange)
{
    TempFolder temp;
    writeWav (temp / "in.wav", { audiomeasure::noise (1000, 0.5f) }, 44100.0);
    const auto in = (temp / "in.wav").getFullPathName(), out = (temp / "out.wav").getFullPathName();
    (temp / "bad-line.txt").replaceWithText ("0.5 hiInterval\n");
    (temp / "bad-value.txt").replaceWithText ("0.5 hiInterval M3\n0.7 mix 101\n");
    (temp / "bad-time.txt").replaceWithText ("soon mix 50\n");
    const auto file = [&] (const char* name) { return (temp / name).getFullPathName(); };

    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    const Case cases[] = {
        { { "--mix", "150", in, out }, "--mix takes a value from 0 to 100 (got 150)" },
        { { "--loVol", "99", in, out }, "--loVol takes a value from -60 to 12 (got 99)" },
        { { "--input", "-100", in, out }, "--input takes a value from -24 to 24 (got -100)" },
        { { "--at", "-1", "mix=0", in, out }, "is not a time" },
        { { "--at", "later", "mix=0", in, out }, "is not a time" },
        { { "--at", "1", in, out }, "needs at least one NAME=VALUE" },
        { { "--at", "1", "pitch=3", in, out }, "unknown parameter \"pitch\"" },
        { { "--at", "1", "mix=150", in, out }, "mix takes a value from 0 to 100" },
        { { "--at", "1", "hiInterval=P9", in, out }, "unknown interval \"P9\"" },
        { { "--automation", file ("missing.txt"), in, out }, "cannot find the automation file" },
        { { "--automation", file ("bad-line.txt"), in, out }, "bad-line.txt line 1: expected a time, a parameter and a value" },
        { { "--automation", file ("bad-value.txt"), in, out }, "bad-value.txt line 2 mix takes a value from 0 to 100" },
        { { "--automation", file ("bad-time.txt"), in, out }, "bad-time.txt line 1" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_FALSE (parseRenderArguments (c.args, error)) << c.args.joinIntoString (" ");
        EXPECT_TRUE (error.contains (c.says)) << error;
    }

    // A change after the end of the input is refused before anything is written.
    auto late = parse ({ "--at", "5", "mix=50", in, out });
    ASSERT_TRUE (late);
    RenderSummary summary;
    EXPECT_TRUE (renderFile (*late, summary).contains ("after the end of the input"));
    EXPECT_FALSE ((temp / "out.wav").exists());
}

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
        EXPECT_NEAR (lines[n].seconds, tune.starts[n].first, 0.01) << lines[n].note;
    }

    // The harmony in effect (a change counts from its cross-fade's middle), in 10 ms frames inside
    // every note from 40 ms after its start: the key's third above and sixth below the note sung.
    int frames = 0, right = 0;
    for (size_t n = 0; n < tune.starts.size(); ++n)
    {
        const auto start = tune.starts[n].first;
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
            const auto start = tune.starts[n].first;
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
            ZuHarloxKeyAudioProcessor processor;
            auto& key = *processor.apvts.getParameter (keyID);
            key.setValueNotifyingHost (key.getValueForText ("D"));
            processor.setPlayConfigDetails (1, 1, rate, block);
            processor.prepareToPlay (rate, block);
            const auto latency = processor.getLatencySamples();

            auto input = tune.samples;
            input.resize (input.size() + (size_t) latency, 0.0f);
            juce::AudioBuffer<float> buffer (1, block);
            juce::MidiBuffer midi;
            std::vector<float> output;
            const auto started = std::chrono::steady_clock::now();
            for (size_t pos = 0; pos < input.size(); pos += (size_t) block)
            {
                if (paced)
                    std::this_thread::sleep_until (started + std::chrono::duration<double> ((double) pos / rate));
                const auto n = (int) std::min ((size_t) block, input.size() - pos);
                buffer.setSize (1, n, false, false, true);
                buffer.copyFrom (0, 0, input.data() + pos, n);
                processor.processBlock (buffer, midi);
                output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            }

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
