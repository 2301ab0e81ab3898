// Harlox hosted in either format: latency, null test, mono source, editor, rates, bypass, and its
// LV2 description's choices.
#include "HostHarness.h"

#include <regex>

// Harlox's own behaviour, in either format.
class HarloxHost : public ::testing::TestWithParam<std::string>
{
};

// The latency is 50 ms at each rate: 2205 samples at 44.1 kHz, 2400 at 48 kHz, 4800 at 96 kHz.
TEST_P (HarloxHost, ReportsItsLatencyAndNullsAtMixZero)
{
    for (const auto& [rate, latency] : { std::pair { 44100.0, 2205 }, { 48000.0, 2400 }, { 96000.0, 4800 } })
    {
        auto instance = load (harlox, GetParam(), rate, 512);
        ASSERT_NE (instance, nullptr);
        parameter (*instance, "Mix")->setValueNotifyingHost (0.0f);
        // The block is silent so that what is still in the delay when the noise starts is zeros,
        // which the comparison below expects for the first samples.
        process (*instance, { std::vector<float> (512), std::vector<float> (512) }, { 512 });

        // An LV2 host reads the latency port once the plug-in has run.
        EXPECT_EQ (instance->getLatencySamples(), latency) << rate;

        // Different seeds for the two sides, so swapped or merged channels would fail.
        const auto left = noise (20000, 0.9f, 1), right = noise (20000, 0.9f, 2);
        const auto out = process (*instance, { left, right }, { 512 });
        for (int i = 0; i < 20000; ++i)
        {
            // Exact equality: at mix 0 the output is the input, only later. At 48 kHz sample 2400
            // must be left[0], with nothing but zeros before it.
            ASSERT_EQ (out[0][(size_t) i], i < latency ? 0.0f : left[(size_t) (i - latency)]) << rate << " Hz, sample " << i;
            ASSERT_EQ (out[1][(size_t) i], i < latency ? 0.0f : right[(size_t) (i - latency)]) << rate << " Hz, sample " << i;
        }
        instance->releaseResources();
    }
}

TEST_P (HarloxHost, AMonoSourceOnAStereoTrackGivesIdenticalChannels)
{
    const double rate = 48000.0;
    auto instance = load (harlox, GetParam(), rate, 512);
    ASSERT_NE (instance, nullptr);

    // A sawtooth at 220 Hz in both channels; the high interval moves halfway through.
    std::vector<float> saw (48000);
    for (size_t i = 0; i < saw.size(); ++i)
        saw[i] = 0.3f * (2.0f * (float) std::fmod (220.0 * (double) i / rate, 1.0) - 1.0f);

    // 24064 is 47 blocks of 512, so the interval changes on a block boundary and the tone carries
    // on without a gap.
    const std::vector<float> first (saw.begin(), saw.begin() + 24064), second (saw.begin() + 24064, saw.end());
    auto out = process (*instance, { first, first }, { 512 });
    // Hosts set values from 0 to 1. With twelve choices numbered 0 to 11, 3/11 selects number 3, a
    // major third.
    parameter (*instance, "High Interval")->setValueNotifyingHost (3.0f / 11.0f);
    const auto after = process (*instance, { second, second }, { 512 });
    for (int c = 0; c < 2; ++c)
        out[(size_t) c].insert (out[(size_t) c].end(), after[(size_t) c].begin(), after[(size_t) c].end());

    // Two silent channels would be identical too, so the output must first be shown to hold a
    // signal.
    float largest = 0.0f;
    for (size_t i = 0; i < out[0].size(); ++i)
        largest = std::max (largest, std::abs (out[0][i]));
    EXPECT_GT (largest, 0.1f);
    EXPECT_EQ (out[0], out[1]);
    instance->releaseResources();
}

// One instance throughout, with each editor destroyed before the next is made, so opening has to
// work again after closing.
TEST_P (HarloxHost, EditorOpensAtItsSizeFiftyTimes)
{
    // JUCE 7.0.5's LV2 host crashes embedding any X11 UI under Xvfb; the LV2's editor is the same class.
    if (GetParam() == "LV2")
        GTEST_SKIP();

    auto instance = load (harlox, GetParam());
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    for (int i = 0; i < 50; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 600);
        EXPECT_EQ (editor->getHeight(), 700);
    }
}

TEST_P (HarloxHost, OutputIsFiniteAndLimitedAtEveryRateAndBlockSize)
{
    std::mt19937 random (3);
    std::uniform_int_distribution<int> size (1, 512);
    std::vector<int> randomSizes;
    // Seeded, so the sizes are the same on each run, and none exceeds the 512 the instance is
    // prepared for.
    for (int i = 0; i < 100; ++i)
        randomSizes.push_back (size (random));

    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto& sizes : { std::vector<int> { 512 }, randomSizes })
        {
            // A new instance for each pairing of rate and sizes, so nothing carries over from the
            // run before.
            auto instance = load (harlox, GetParam(), rate, 512);
            ASSERT_NE (instance, nullptr);
            // Input gain and low voice at the top of their ranges, fed with full-scale noise, to
            // drive the output as hard as these controls allow.
            parameter (*instance, "Input")->setValueNotifyingHost (1.0f);
            parameter (*instance, "Low Vol")->setValueNotifyingHost (1.0f);

            const auto length = (int) (rate * 0.5);
            const auto out = process (*instance, { noise (length, 1.0f, 5), noise (length, 1.0f, 6) }, sizes);
            // The finite check comes first for the sake of NaN and infinity; 2.0 is the ceiling
            // for a sample, about 6 dB over full scale.
            for (const auto& channel : out)
                for (const auto x : channel)
                    ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 2.0f) << rate << " Hz: " << x;
        }
    }
}

// Blocks are 10 ms here, the latency 50 ms and the ramp 20 ms.
TEST_P (HarloxHost, BypassKeepsTheLatencyAndSwitchesWithoutAClick)
{
    const double rate = 48000.0;
    // The bypass acts 40 ms into the output of the block that sets it, as every parameter does.
    const int block = 480, latency = 2400, ramp = 960, delay = 1920;
    auto instance = load (harlox, GetParam(), rate, block);
    ASSERT_NE (instance, nullptr);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr) << "the host's bypass control";

    std::vector<float> input ((size_t) (1.5 * rate));
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * (float) std::sin (2.0 * M_PI * 440.0 * (double) i / rate);

    // Processed, bypassed from 0.5 s, processed again from 1 s.
    std::vector<float> out;
    // First output samples of the two switches: 50 * 480 + 1920 = 25920 and 100 * 480 + 1920 =
    // 49920.
    const auto on = 50 * block + delay, off = 100 * block + delay;
    for (int b = 0; (b + 1) * block <= (int) input.size(); ++b)
    {
        // Set between blocks, at 0.5 s and 1 s of input.
        if (b == 50 || b == 100)
            bypass->setValueNotifyingHost (b == 50 ? 1.0f : 0.0f);
        const std::vector<float> slice (input.begin() + b * block, input.begin() + (b + 1) * block);
        const auto result = process (*instance, { slice, slice }, { block });
        out.insert (out.end(), result[0].begin(), result[0].end());
    }

    // Once the ramp is over the output must be the input to the bit, still 2400 samples late:
    // sample 26880 is input[24480]. If bypass dropped the delay, a host's latency compensation
    // would put the track out of time.
    for (int i = on + ramp; i < off; ++i)
        ASSERT_EQ (out[(size_t) i], input[(size_t) (i - latency)]) << GetParam() << ", sample " << i;

    // The largest jump between neighbouring samples. A click is a jump bigger than the tone itself
    // makes.
    auto largestStep = [&] (int from, int length)
    {
        float largest = 0.0f;
        for (int i = from + 1; i < from + length; ++i)
            largest = std::max (largest, std::abs (out[(size_t) i] - out[(size_t) i - 1]));
        return largest;
    };
    auto rms = [&] (int from, int length)
    {
        double sum = 0.0;
        for (int i = from; i < from + length; ++i)
            sum += (double) out[(size_t) i] * out[(size_t) i];
        return std::sqrt (sum / length);
    };

    // The yardstick is the steeper of the two steady stretches, one processed and one bypassed,
    // both clear of the ramp. Each transition is then searched from 10 samples before its ramp to
    // 10 after it and may exceed that by a fifth.
    const auto steady = std::max (largestStep (on - 4 * ramp, 3 * ramp), largestStep (on + 2 * ramp, 3 * ramp));
    EXPECT_LE (largestStep (on - 10, ramp + 20), 1.2f * steady) << GetParam() << ": a click going into bypass";
    EXPECT_LE (largestStep (off - 10, ramp + 20), 1.2f * steady) << GetParam() << ": a click coming out of it";

    // The voices are back as soon as the ramp is over, at their level from before.
    const auto before = rms (on - 5 * ramp, 4 * ramp), after = rms (off + ramp, 4 * ramp);
    EXPECT_NEAR (20.0 * std::log10 (after / before), 0.0, 0.5) << GetParam();
}

// What a host that offers an LV2 parameter's labelled choices sends for each label.
TEST (LV2Description, EveryIntervalChoiceCarriesTheParametersOwnValue)
{
    const auto ttl = lv2Bundle (harlox).getChildFile ("dsp.ttl");
    const auto text = ttl.loadFileAsString().toStdString();
    ASSERT_FALSE (text.empty()) << ttl.getFullPathName();

    const char* const intervals[12] = { "m2", "M2", "m3", "M3", "P4", "TT", "P5", "m6", "M6", "m7", "M7", "P8" };
    for (const auto* subject : { "plug:loInterval", "plug:hiInterval" })
    {
        // The line break after the name picks the place where the subject stands alone on its
        // line, not a mention of it elsewhere.
        const auto start = text.find (std::string (subject) + "\n");
        ASSERT_NE (start, std::string::npos) << subject;
        const auto block = text.substr (start, text.find ("] .", start) - start);
        EXPECT_NE (block.find ("lv2:minimum 0 ;"), std::string::npos) << subject;
        EXPECT_NE (block.find ("lv2:maximum 11"), std::string::npos) << subject;

        // Group 1 is the label, group 2 the value. The raw string needs its own delimiter because
        // the pattern itself contains a parenthesis followed by a quote, which would otherwise end
        // it.
        const std::regex point (R"re(rdfs:label "([^"]+)" ;\s*rdf:value ([^ ;]+) ;)re");
        int index = 0;
        for (auto it = std::sregex_iterator (block.begin(), block.end(), point); it != std::sregex_iterator(); ++it, ++index)
        {
            // Stops before a thirteenth point would read past the table.
            ASSERT_LT (index, 12) << subject;
            EXPECT_EQ ((*it)[1].str(), intervals[index]) << subject;
            // Compared as text, so the third point must say 2 and not 2.0.
            EXPECT_EQ ((*it)[2].str(), std::to_string (index)) << subject << " " << intervals[index];
        }
        // Too few points, or none matched at all, would pass the loop unnoticed.
        EXPECT_EQ (index, 12) << subject;
    }
}

TEST (LV2Description, TheValueOfAChoiceIsTheIntervalHeard)
{
    // A 200 Hz sine, the high voice alone; the host sends the value of the "m3" scale point, 2.
    const double rate = 48000.0;
    auto instance = load (harlox, "LV2", rate, 512);
    ASSERT_NE (instance, nullptr);
    // Low Vol at the bottom of its range leaves the high voice to dominate.
    parameter (*instance, "Low Vol")->setValueNotifyingHost (0.0f);
    parameter (*instance, "High Interval")->setValueNotifyingHost (2.0f / 11.0f);

    std::vector<float> sine (96000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * (double) i / rate);
    const auto out = processAtHostPace (*instance, { sine, sine }, 512);

    // The strongest of the twelve candidate pitches over the second half.
    auto power = [&] (double frequency)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 48000; i < out[0].size(); ++i)
        {
            const auto phase = 2.0 * juce::MathConstants<double>::pi * frequency * (double) i / rate;
            re += out[0][i] * std::cos (phase);
            im += out[0][i] * std::sin (phase);
        }
        return re * re + im * im;
    };
    int strongest = -1;
    double best = 0.0;
    // Choice 0 is one semitone up, hence index + 1: m3, index 2, is 200 * 2^(3/12), about 237.8
    // Hz. Silence would beat no candidate and leave -1, which fails.
    for (int index = 0; index < 12; ++index)
        if (const auto p = power (200.0 * std::exp2 ((index + 1) / 12.0)); p > best)
            best = p, strongest = index;
    EXPECT_EQ (strongest, 2) << "m3 expected";
    instance->releaseResources();
}

// The format's name is both the argument handed to load and the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P (Formats, HarloxHost, ::testing::Values ("VST3", "LV2"), [] (const auto& info) { return info.param; });
