// Loads the built VST3 and LV2 through JUCE's plug-in hosting, the way a DAW does, and checks what
// a host sees and hears.
#include "BlockRunner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <regex>
#include <thread>

namespace
{
using Set = juce::AudioChannelSet;

const char* const kNames[7] = { "Low Interval", "Low Vol", "High Interval", "High Vol", "Input", "Mix", "Output" };
const char* const kDefaultTexts[7] = { "P8", "0.00", "P5", "0.00", "0.00", "100.00", "0.00" };

// The built bundles, or installed ones named by HARLOX_VST3_BUNDLE and HARLOX_LV2_FOLDER.
juce::String location (const char* variable, const char* built)
{
    const auto* installed = std::getenv (variable);
    return installed != nullptr ? installed : built;
}

std::unique_ptr<juce::AudioPluginInstance> load (const std::string& format, double rate = 44100.0, int block = 512)
{
    static juce::AudioPluginFormatManager formats;
    if (formats.getNumFormats() == 0)
        formats.addDefaultFormats();

    juce::OwnedArray<juce::PluginDescription> types;
    for (auto* f : formats.getFormats())
    {
        if (f->getName() == "VST3" && format == "VST3")
            f->findAllTypesForFile (types, location ("HARLOX_VST3_BUNDLE", HARLOX_VST3_BUNDLE));
        if (f->getName() == "LV2" && format == "LV2")
        {
            f->searchPathsForPlugins (juce::FileSearchPath (location ("HARLOX_LV2_FOLDER", HARLOX_LV2_FOLDER)), true, false);
            f->findAllTypesForFile (types, HARLOX_LV2_URI);
        }
    }
    if (types.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = formats.createPluginInstance (*types[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// Prepares like a host and lets the plug-in's latency report arrive (VST3 sends it asynchronously).
void prepare (juce::AudioPluginInstance& instance, double rate, int block)
{
    instance.prepareToPlay (rate, block);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}

std::vector<std::vector<float>> process (juce::AudioPluginInstance& instance,
                                         const std::vector<std::vector<float>>& input, const std::vector<int>& blockSizes)
{
    // Parameter changes reach an LV2 instance with its next block.
    return runInBlocks (instance, input, blockSizes);
}

std::vector<float> noise (int length, float peak, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> d (-peak, peak);
    std::vector<float> x ((size_t) length);
    for (auto& v : x)
        v = d (random);
    return x;
}

class Host : public ::testing::TestWithParam<std::string>
{
};
} // namespace

TEST_P (Host, LoadsWithItsNameAndBuses)
{
    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr) << "cannot load the " << GetParam();

    const auto description = instance->getPluginDescription();
    EXPECT_EQ (instance->getName(), "Harlox");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    auto supports = [&] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return instance->checkBusesLayoutSupported (layout);
    };
    EXPECT_TRUE (supports (Set::stereo(), Set::stereo()));
    if (GetParam() == "VST3") // an LV2 plug-in's ports are fixed: stereo only
        EXPECT_TRUE (supports (Set::mono(), Set::mono()));
    EXPECT_FALSE (supports (Set::mono(), Set::stereo()));
    EXPECT_FALSE (supports (Set::stereo(), Set::mono()));
    EXPECT_FALSE (supports (Set::create5point1(), Set::create5point1()));
}

TEST_P (Host, ListsTheSevenParametersWithTheirDefaultTexts)
{
    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);

    for (int i = 0; i < 7; ++i)
    {
        auto* p = parameter (*instance, kNames[i]);
        ASSERT_NE (p, nullptr) << kNames[i];
        // An LV2 host formats values itself; only the VST3 carries the plug-in's own texts.
        if (GetParam() == "VST3")
            EXPECT_EQ (p->getCurrentValueAsText(), kDefaultTexts[i]) << kNames[i];
    }

    if (GetParam() == "VST3")
    {
        // In order, under the numeric IDs hosts store automation with.
        const char* ids[7] = { "2122457960", "103133264", "868336870", "99260434", "100358090", "108124", "1141971201" };
        const auto& params = instance->getParameters();
        ASSERT_GE (params.size(), 7);
        for (int i = 0; i < 7; ++i)
        {
            EXPECT_EQ (params[i]->getName (100), kNames[i]);
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
            ASSERT_NE (hosted, nullptr);
            EXPECT_EQ (hosted->getParameterID(), ids[i]) << kNames[i];
        }
    }
}

TEST_P (Host, ReportsItsLatencyAndNullsAtMixZero)
{
    for (const auto& [rate, latency] : { std::pair { 44100.0, 2205 }, { 48000.0, 2400 }, { 96000.0, 4800 } })
    {
        auto instance = load (GetParam(), rate, 512);
        ASSERT_NE (instance, nullptr);
        prepare (*instance, rate, 512);
        parameter (*instance, "Mix")->setValueNotifyingHost (0.0f);
        process (*instance, { std::vector<float> (512), std::vector<float> (512) }, { 512 });

        // An LV2 host reads the latency port once the plug-in has run.
        EXPECT_EQ (instance->getLatencySamples(), latency) << rate;

        const auto left = noise (20000, 0.9f, 1), right = noise (20000, 0.9f, 2);
        const auto out = process (*instance, { left, right }, { 512 });
        for (int i = 0; i < 20000; ++i)
        {
            ASSERT_EQ (out[0][(size_t) i], i < latency ? 0.0f : left[(size_t) (i - latency)]) << rate << " Hz, sample " << i;
            ASSERT_EQ (out[1][(size_t) i], i < latency ? 0.0f : right[(size_t) (i - latency)]) << rate << " Hz, sample " << i;
        }
        instance->releaseResources();
    }
}

TEST_P (Host, AMonoSourceOnAStereoTrackGivesIdenticalChannels)
{
    const double rate = 48000.0;
    auto instance = load (GetParam(), rate, 512);
    ASSERT_NE (instance, nullptr);
    prepare (*instance, rate, 512);

    // A sawtooth at 220 Hz in both channels; the high interval moves halfway through.
    std::vector<float> saw (48000);
    for (size_t i = 0; i < saw.size(); ++i)
        saw[i] = 0.3f * (2.0f * (float) std::fmod (220.0 * (double) i / rate, 1.0) - 1.0f);

    const std::vector<float> first (saw.begin(), saw.begin() + 24064), second (saw.begin() + 24064, saw.end());
    auto out = process (*instance, { first, first }, { 512 });
    parameter (*instance, "High Interval")->setValueNotifyingHost (3.0f / 11.0f);
    const auto after = process (*instance, { second, second }, { 512 });
    for (int c = 0; c < 2; ++c)
        out[(size_t) c].insert (out[(size_t) c].end(), after[(size_t) c].begin(), after[(size_t) c].end());

    float largest = 0.0f;
    for (size_t i = 0; i < out[0].size(); ++i)
        largest = std::max (largest, std::abs (out[0][i]));
    EXPECT_GT (largest, 0.1f);
    EXPECT_EQ (out[0], out[1]);
    instance->releaseResources();
}

TEST_P (Host, StateSavedByOneInstanceRestoresIntoAnother)
{
    auto source = load (GetParam());
    ASSERT_NE (source, nullptr);
    prepare (*source, 44100.0, 512);

    juce::MemoryBlock defaults;
    source->getStateInformation (defaults);

    const float values[7] = { 0.2f, 0.35f, 0.9f, 0.6f, 0.25f, 0.3f, 0.7f };
    for (int i = 0; i < 7; ++i)
        parameter (*source, kNames[i])->setValueNotifyingHost (values[i]);
    process (*source, { std::vector<float> (512), std::vector<float> (512) }, { 512 });

    juce::MemoryBlock state;
    source->getStateInformation (state);

    auto target = load (GetParam());
    ASSERT_NE (target, nullptr);
    prepare (*target, 44100.0, 512);
    target->setStateInformation (state.getData(), (int) state.getSize());
    process (*target, { std::vector<float> (512), std::vector<float> (512) }, { 512 });

    for (const auto* name : kNames)
        EXPECT_EQ (parameter (*target, name)->getCurrentValueAsText(), parameter (*source, name)->getCurrentValueAsText())
            << name;

    if (GetParam() == "VST3")
    {
        // The host keeps the plug-in's own block, base64 inside its XML: the default block, byte for byte.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (defaults.getData(), (int) defaults.getSize());
        ASSERT_NE (xml, nullptr);
        juce::MemoryBlock component;
        ASSERT_TRUE (component.fromBase64Encoding (xml->getChildElementAllSubText ("IComponent", {})));
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS><PARAM id=\"hiInterval\" value=\"6.0\"/>"
                                 "<PARAM id=\"hiVol\" value=\"0.0\"/><PARAM id=\"input\" value=\"0.0\"/><PARAM id=\"loInterval\" value=\"11.0\"/>"
                                 "<PARAM id=\"loVol\" value=\"0.0\"/><PARAM id=\"mix\" value=\"100.0\"/><PARAM id=\"output\" value=\"0.0\"/></PARAMS>";
        std::string expected = "\x56\x43\x32\x21";
        expected += std::string ("\x1d\x01\x00\x00", 4) + text + std::string (1, '\0');
        const std::string data (static_cast<const char*> (component.getData()), component.getSize());
        EXPECT_NE (data.find (expected), std::string::npos) << "default block not found in the host's data";
    }
}

TEST_P (Host, EditorOpensAtItsSizeFiftyTimes)
{
    // JUCE 7.0.5's LV2 host crashes embedding any X11 UI under Xvfb; the LV2's editor is the same class.
    if (GetParam() == "LV2")
        GTEST_SKIP();

    auto instance = load (GetParam());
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

TEST_P (Host, OutputIsFiniteAndLimitedAtEveryRateAndBlockSize)
{
    std::mt19937 random (3);
    std::uniform_int_distribution<int> size (1, 512);
    std::vector<int> randomSizes;
    for (int i = 0; i < 100; ++i)
        randomSizes.push_back (size (random));

    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto& sizes : { std::vector<int> { 512 }, randomSizes })
        {
            auto instance = load (GetParam(), rate, 512);
            ASSERT_NE (instance, nullptr);
            prepare (*instance, rate, 512);
            parameter (*instance, "Input")->setValueNotifyingHost (1.0f);
            parameter (*instance, "Low Vol")->setValueNotifyingHost (1.0f);

            const auto length = (int) (rate * 0.5);
            const auto out = process (*instance, { noise (length, 1.0f, 5), noise (length, 1.0f, 6) }, sizes);
            for (const auto& channel : out)
                for (const auto x : channel)
                    ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 2.0f) << rate << " Hz: " << x;
        }
    }
}

TEST_P (Host, AutomationAndStateRestoreWhileProcessing)
{
    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);
    prepare (*instance, 44100.0, 256);

    juce::MemoryBlock state;
    instance->getStateInformation (state);

    std::atomic<bool> running { true }, finite { true };
    std::thread audio ([&]
    {
        const auto input = noise (256, 0.8f, 9);
        while (running)
            for (const auto& channel : process (*instance, { input, input }, { 256 }))
                for (const auto x : channel)
                    if (! std::isfinite (x) || std::abs (x) > 2.0f)
                        finite = false;
    });
    std::thread automation ([&]
    {
        std::mt19937 random (11);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        for (int i = 0; i < 2000; ++i)
        {
            parameter (*instance, kNames[i % 7])->setValueNotifyingHost (value (random));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        instance->setStateInformation (state.getData(), (int) state.getSize());
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    automation.join();
    running = false;
    audio.join();
    EXPECT_TRUE (finite);
}

TEST_P (Host, BypassKeepsTheLatencyAndSwitchesWithoutAClick)
{
    const double rate = 48000.0;
    // The bypass acts 40 ms into the output of the block that sets it, as every parameter does.
    const int block = 480, latency = 2400, ramp = 960, delay = 1920;
    auto instance = load (GetParam(), rate, block);
    ASSERT_NE (instance, nullptr);
    prepare (*instance, rate, block);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr) << "the host's bypass control";

    std::vector<float> input ((size_t) (1.5 * rate));
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * (float) std::sin (2.0 * M_PI * 440.0 * (double) i / rate);

    // Processed, bypassed from 0.5 s, processed again from 1 s.
    std::vector<float> out;
    const auto on = 50 * block + delay, off = 100 * block + delay;
    for (int b = 0; (b + 1) * block <= (int) input.size(); ++b)
    {
        if (b == 50 || b == 100)
            bypass->setValueNotifyingHost (b == 50 ? 1.0f : 0.0f);
        const std::vector<float> slice (input.begin() + b * block, input.begin() + (b + 1) * block);
        const auto result = process (*instance, { slice, slice }, { block });
        out.insert (out.end(), result[0].begin(), result[0].end());
    }

    for (int i = on + ramp; i < off; ++i)
        ASSERT_EQ (out[(size_t) i], input[(size_t) (i - latency)]) << GetParam() << ", sample " << i;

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
    const auto ttl = juce::File (location ("HARLOX_LV2_FOLDER", HARLOX_LV2_FOLDER)).getChildFile ("Harlox.lv2/dsp.ttl");
    const auto text = ttl.loadFileAsString().toStdString();
    ASSERT_FALSE (text.empty()) << ttl.getFullPathName();

    const char* const intervals[12] = { "m2", "M2", "m3", "M3", "P4", "TT", "P5", "m6", "M6", "m7", "M7", "P8" };
    for (const auto* subject : { "plug:loInterval", "plug:hiInterval" })
    {
        const auto start = text.find (std::string (subject) + "\n");
        ASSERT_NE (start, std::string::npos) << subject;
        const auto block = text.substr (start, text.find ("] .", start) - start);
        EXPECT_NE (block.find ("lv2:minimum 0 ;"), std::string::npos) << subject;
        EXPECT_NE (block.find ("lv2:maximum 11"), std::string::npos) << subject;

        const std::regex point (R"re(rdfs:label "([^"]+)" ;\s*rdf:value ([^ ;]+) ;)re");
        int index = 0;
        for (auto it = std::sregex_iterator (block.begin(), block.end(), point); it != std::sregex_iterator(); ++it, ++index)
        {
            ASSERT_LT (index, 12) << subject;
            EXPECT_EQ ((*it)[1].str(), intervals[index]) << subject;
            EXPECT_EQ ((*it)[2].str(), std::to_string (index)) << subject << " " << intervals[index];
        }
        EXPECT_EQ (index, 12) << subject;
    }
}

TEST (LV2Description, TheValueOfAChoiceIsTheIntervalHeard)
{
    // A 200 Hz sine, the high voice alone; the host sends the value of the "m3" scale point, 2.
    const double rate = 48000.0;
    auto instance = load ("LV2", rate, 512);
    ASSERT_NE (instance, nullptr);
    prepare (*instance, rate, 512);
    parameter (*instance, "Low Vol")->setValueNotifyingHost (0.0f);
    parameter (*instance, "High Interval")->setValueNotifyingHost (2.0f / 11.0f);

    std::vector<float> sine (96000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * (double) i / rate);
    // At a host's pace, so that the change is built in its time however slow the build (sanitizers).
    std::vector<std::vector<float>> out (2);
    const auto started = std::chrono::steady_clock::now();
    for (size_t pos = 0; pos + 512 <= sine.size(); pos += 512)
    {
        std::this_thread::sleep_until (started + std::chrono::duration<double> ((double) pos / rate));
        const std::vector<float> slice (sine.begin() + (long) pos, sine.begin() + (long) pos + 512);
        const auto block = process (*instance, { slice, slice }, { 512 });
        for (size_t c = 0; c < 2; ++c)
            out[c].insert (out[c].end(), block[c].begin(), block[c].end());
    }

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
    for (int index = 0; index < 12; ++index)
        if (const auto p = power (200.0 * std::exp2 ((index + 1) / 12.0)); p > best)
            best = p, strongest = index;
    EXPECT_EQ (strongest, 2) << "m3 expected";
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, Host, ::testing::Values ("VST3", "LV2"), [] (const auto& info) { return info.param; });
