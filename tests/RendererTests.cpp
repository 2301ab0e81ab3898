// The renderer running Harlox: the command line, the files it writes and refuses, and changes at
// the samples they name.
#include "AudioMeasure.h"
#include "RenderHarness.h"

TEST (Renderer, DryRenderIsAlignedWithTheInputAndKeepsItsLength)
{
    TempFolder temp;
    // Different seeds give the two channels different noise, so swapped or merged channels would
    // fail the comparison below.
    const auto left = audiomeasure::noise (30000, 0.8f, 1), right = audiomeasure::noise (30000, 0.8f, 2);
    writeWav (temp / "in.wav", { left, right }, 48000.0);

    juce::String error;
    // With the mix at 0 only the dry signal is heard, so the output can be compared with the input
    // sample by sample.
    auto settings = parseRenderArguments ({ "--mix", "0", "--block-size", "300", (temp / "in.wav").getFullPathName(),
                                            (temp / "out.wav").getFullPathName() },
                                          error);
    ASSERT_TRUE (settings) << error;
    RenderSummary summary;
    ASSERT_EQ (renderFile (*settings, summary), "");
    // The processor delays by 2400 samples, 50 ms at 48000 Hz. The render has to take that off the
    // front and still deliver all 30000 samples.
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
    // Output goes through a file under this temporary name, which must be gone once the render
    // succeeds.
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
    // The latency is 50 ms again, now 2205 samples at 44100 Hz. It stays as silence at the front,
    // and the file grows by as much so that the end of the input is not cut off.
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
    // The first second is skipped so that the start of the render does not blur the measurement,
    // and the second one is analysed.
    const auto measured = audiomeasure::peakFrequency (out.getReadPointer (0) + 44100, 44100, rate);
    // Four semitones below 200 Hz is 158.74 Hz, and 5 cents either way is about 0.46 Hz.
    EXPECT_NEAR (audiomeasure::cents (measured, 200.0 * std::exp2 (-4.0 / 12.0)), 0.0, 5.0);
}

TEST (Renderer, RefusesBadCommandLines)
{
    TempFolder temp;
    writeWav (temp / "in.wav", { audiomeasure::noise (1000, 0.5f) }, 44100.0);
    const auto in = (temp / "in.wav").getFullPathName(), out = (temp / "out.wav").getFullPathName();

    // Values are matched strictly: a lower-case interval name, a number with a stray letter and
    // "nan" are all refused. In the case of --mix without a number, the input path stands where
    // the value should be. The remaining cases have too few paths, too many, or the same file as
    // input and output.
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
        // A refusal must always come with a message, since that is all the user has to go on.
        EXPECT_TRUE (error.isNotEmpty());
    }
    EXPECT_FALSE ((temp / "out.wav").exists());
}

TEST (Renderer, FailedRendersWriteNothing)
{
    TempFolder temp;
    (temp / "text.wav").replaceWithText ("not audio");
    writeWav (temp / "slow.wav", { audiomeasure::noise (1000, 0.5f) }, 4000.0);
    // Three channels, where the processors accept only mono or stereo.
    writeWav (temp / "surround.wav", std::vector<std::vector<float>> (3, audiomeasure::noise (1000, 0.5f)), 44100.0);

    for (const auto* name : { "missing.wav", "text.wav", "slow.wav", "surround.wav" })
    {
        auto settings = parse ({ (temp / name).getFullPathName(), (temp / "out.wav").getFullPathName() });
        // Parsing accepts all four names, even that of the missing file, because the files are
        // opened only when rendering. The failure must therefore come from renderFile.
        ASSERT_TRUE (settings);
        RenderSummary summary;
        EXPECT_NE (renderFile (*settings, summary), "") << name;
        EXPECT_FALSE ((temp / "out.wav").exists()) << name;
        // Neither the output nor its temporary file may be left behind, so a failed render cannot
        // be mistaken for a finished one.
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
    // The same two changes are given as options and as a file, whose comment line, blank line and
    // tabs must make no difference. The file is then rendered a second time to show that a render
    // can be repeated exactly.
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
        // Each window opens 0.1 s after a change and closes 0.05 s before the next, so it holds
        // one interval only: 0.6 to 0.95 s, for instance, lies within the major third from 0.5 to
        // 1.0 s.
        const auto measured = audiomeasure::peakFrequency (byOption.getReadPointer (0) + (int) (start * rate), (int) (0.35 * rate), rate);
        // The expected peaks are 299.66, 251.98 and 266.97 Hz.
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
    // At 48000 Hz, 0.2501 s is sample 12004.8, rounded to 12005. That is 229 samples into a block
    // of 512, so a change held back to a block boundary would fail. The level then takes up to 960
    // samples, 20 ms, to reach its new value.
    const auto at = 12005, ramp = 960;
    for (int i = 0; i < at; ++i)
        ASSERT_EQ (out.getSample (0, i), input[(size_t) i]) << i;
    // Ten samples in, the ramp must already have moved the level.
    EXPECT_NE (out.getSample (0, at + 10), input[(size_t) at + 10]);
    // From sample 12965 on the gain must have settled at exactly 10^(-12/20), about 0.251, as the
    // comparison allows no rounding difference.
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
        // A part of the message that must appear, not the whole text.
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
        { { "--at", "1", "hiInterval=P9", in, out }, "unknown value \"P9\" for --at 1 hiInterval" },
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
