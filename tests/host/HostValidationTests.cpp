// Loads the built VST3 and LV2 of both products through JUCE's plug-in hosting, the way a DAW does,
// and checks what a host sees and hears.
#include "AudioMeasure.h"
#include "BlockRunner.h"
#include "KeyVoices.h"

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

struct Parameter
{
    const char* name;
    const char* defaultText; // as the plug-in writes it
    const char* vst3Id;      // the hashed ID hosts store automation under: stable across versions
};

struct Product
{
    const char* name;     // what a host shows
    const char* fileName; // the bundles': <fileName>.vst3, <fileName>.lv2
    const char* builtVst3Folder;
    const char* builtLv2Folder;
    const char* lv2Uri;
    std::vector<Parameter> parameters;
    const char* defaultState; // the XML of the state a fresh instance saves
};

const Product harlox {
    "Harlox", "Harlox", HARLOX_VST3_FOLDER, HARLOX_LV2_FOLDER, HARLOX_LV2_URI,
    { { "Low Interval", "P8", "2122457960" }, { "Low Vol", "0.00", "103133264" }, { "High Interval", "P5", "868336870" },
      { "High Vol", "0.00", "99260434" }, { "Input", "0.00", "100358090" }, { "Mix", "100.00", "108124" },
      { "Output", "0.00", "1141971201" } },
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS><PARAM id=\"hiInterval\" value=\"6.0\"/>"
    "<PARAM id=\"hiVol\" value=\"0.0\"/><PARAM id=\"input\" value=\"0.0\"/><PARAM id=\"loInterval\" value=\"11.0\"/>"
    "<PARAM id=\"loVol\" value=\"0.0\"/><PARAM id=\"mix\" value=\"100.0\"/><PARAM id=\"output\" value=\"0.0\"/></PARAMS>"
};

const Product harloxKey {
    "Harlox Key", "HarloxKey", HARLOX_KEY_VST3_FOLDER, HARLOX_KEY_LV2_FOLDER, HARLOX_KEY_LV2_URI,
    { { "Key", "C", "106079" }, { "Scale", "Major", "109250890" }, { "Low Step", "6th", "1049562863" },
      { "Low Vol", "0.00", "103133264" }, { "High Step", "3rd", "929505133" }, { "High Vol", "0.00", "99260434" },
      { "Input", "0.00", "100358090" }, { "Mix", "100.00", "108124" }, { "Output", "0.00", "1141971201" } },
    nullptr
};

struct Case
{
    const Product* product;
    std::string format;
};

void PrintTo (const Case& c, std::ostream* out)
{
    *out << c.product->name << " " << c.format;
}

// The built bundles, or installed ones in the folders HARLOX_VST3_FOLDER and HARLOX_LV2_FOLDER name.
juce::String location (const char* variable, const char* built)
{
    const auto* installed = std::getenv (variable);
    return installed != nullptr ? installed : built;
}

juce::File lv2Bundle (const Product& product)
{
    return juce::File (location ("HARLOX_LV2_FOLDER", product.builtLv2Folder)).getChildFile (juce::String (product.fileName) + ".lv2");
}

// Prepares like a host and lets the plug-in's latency report arrive (VST3 sends it asynchronously).
void prepare (juce::AudioPluginInstance& instance, double rate, int block)
{
    instance.prepareToPlay (rate, block);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}

// An instance of a product's plug-in in one format, prepared to play as a host would.
std::unique_ptr<juce::AudioPluginInstance> load (const Product& product, const std::string& format, double rate = 44100.0,
                                                  int block = 512)
{
    static juce::AudioPluginFormatManager formats;
    if (formats.getNumFormats() == 0)
        formats.addDefaultFormats();

    juce::OwnedArray<juce::PluginDescription> types;
    for (auto* f : formats.getFormats())
    {
        if (f->getName() == "VST3" && format == "VST3")
            f->findAllTypesForFile (types, juce::File (location ("HARLOX_VST3_FOLDER", product.builtVst3Folder))
                                               .getChildFile (juce::String (product.fileName) + ".vst3")
                                               .getFullPathName());
        if (f->getName() == "LV2" && format == "LV2")
        {
            f->searchPathsForPlugins (juce::FileSearchPath (lv2Bundle (product).getParentDirectory().getFullPathName()), true, false);
            f->findAllTypesForFile (types, product.lv2Uri);
        }
    }
    if (types.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = formats.createPluginInstance (*types[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    if (instance != nullptr)
        prepare (*instance, rate, block);
    return instance;
}

juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

std::vector<std::vector<float>> process (juce::AudioPluginInstance& instance,
                                         const std::vector<std::vector<float>>& input, const std::vector<int>& blockSizes)
{
    // Parameter changes reach an LV2 instance with its next block.
    return runInBlocks (instance, input, blockSizes);
}

// One block at a time on a host's clock (sleeping out each block's real time), as an audio callback
// calls a plug-in; whatever a plug-in does in the background then has its real time, however slow
// the build (sanitizers).
std::vector<std::vector<float>> processAtHostPace (juce::AudioPluginInstance& instance,
                                                   const std::vector<std::vector<float>>& input, int block, double rate)
{
    std::vector<std::vector<float>> out (input.size());
    const auto started = std::chrono::steady_clock::now();
    for (size_t pos = 0; pos < input.front().size(); pos += (size_t) block)
    {
        std::this_thread::sleep_until (started + std::chrono::duration<double> ((double) pos / rate));
        std::vector<std::vector<float>> slice;
        for (const auto& channel : input)
            slice.emplace_back (channel.begin() + (long) pos, channel.begin() + (long) std::min (pos + (size_t) block, channel.size()));
        const auto result = process (instance, slice, { block });
        for (size_t c = 0; c < out.size(); ++c)
            out[c].insert (out[c].end(), result[c].begin(), result[c].end());
    }
    return out;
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

// Sets a parameter by its value in the plug-in's own range (a choice by its index).
void setPlain (juce::AudioPluginInstance& instance, const juce::String& name, float value, float lowest, float highest)
{
    auto* p = parameter (instance, name);
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost ((value - lowest) / (highest - lowest));
}

class Host : public ::testing::TestWithParam<Case>
{
protected:
    const Product& product() const { return *GetParam().product; }
    const std::string& format() const { return GetParam().format; }
    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 44100.0, int block = 512) const
    {
        return ::load (product(), format(), rate, block);
    }
};

// Harlox's own behaviour, in either format.
class HarloxHost : public ::testing::TestWithParam<std::string>
{
};

// Harlox Key's own behaviour, in either format.
class KeyHost : public ::testing::TestWithParam<std::string>
{
};
} // namespace

TEST_P (Host, LoadsWithItsNameAndBuses)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr) << "cannot load the " << format() << " of " << product().name;

    const auto description = instance->getPluginDescription();
    EXPECT_EQ (instance->getName(), product().name);
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    // A host stops a plug-in before it offers it other layouts.
    instance->releaseResources();
    auto supports = [&] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return instance->checkBusesLayoutSupported (layout);
    };
    EXPECT_TRUE (supports (Set::stereo(), Set::stereo()));
    if (format() == "VST3") // an LV2 plug-in's ports are fixed: stereo only
        EXPECT_TRUE (supports (Set::mono(), Set::mono()));
    EXPECT_FALSE (supports (Set::mono(), Set::stereo()));
    EXPECT_FALSE (supports (Set::stereo(), Set::mono()));
    EXPECT_FALSE (supports (Set::create5point1(), Set::create5point1()));
}

TEST_P (Host, ListsItsParametersWithTheirDefaultTexts)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    for (const auto& expected : product().parameters)
    {
        auto* p = parameter (*instance, expected.name);
        ASSERT_NE (p, nullptr) << expected.name;
        // An LV2 host writes numbers its own way ("0" for "0.00"); choices show their labels in both formats.
        const juce::String text (expected.defaultText);
        if (format() == "LV2" && text.containsOnly ("-.0123456789"))
            EXPECT_EQ (p->getCurrentValueAsText().getDoubleValue(), text.getDoubleValue()) << expected.name;
        else
            EXPECT_EQ (p->getCurrentValueAsText(), text) << expected.name;
    }

    if (format() == "VST3")
    {
        // In order, under the numeric IDs hosts store automation with.
        const auto& params = instance->getParameters();
        ASSERT_GE (params.size(), (int) product().parameters.size());
        for (size_t i = 0; i < product().parameters.size(); ++i)
        {
            const auto& expected = product().parameters[i];
            EXPECT_EQ (params[(int) i]->getName (100), expected.name);
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[(int) i]);
            ASSERT_NE (hosted, nullptr);
            EXPECT_EQ (hosted->getParameterID(), expected.vst3Id) << expected.name;
        }
    }
}

TEST_P (Host, StateSavedByOneInstanceRestoresIntoAnother)
{
    auto source = load();
    ASSERT_NE (source, nullptr);

    juce::MemoryBlock defaults;
    source->getStateInformation (defaults);

    // Values away from every default, each its own.
    float value = 0.2f;
    for (const auto& p : product().parameters)
        parameter (*source, p.name)->setValueNotifyingHost (value = std::fmod (value + 0.37f, 1.0f));
    process (*source, { std::vector<float> (512), std::vector<float> (512) }, { 512 });

    juce::MemoryBlock state;
    source->getStateInformation (state);

    auto target = load();
    ASSERT_NE (target, nullptr);
    target->setStateInformation (state.getData(), (int) state.getSize());
    process (*target, { std::vector<float> (512), std::vector<float> (512) }, { 512 });

    for (const auto& p : product().parameters)
    {
        const auto restored = parameter (*target, p.name)->getCurrentValueAsText();
        EXPECT_EQ (restored, parameter (*source, p.name)->getCurrentValueAsText()) << p.name;
        if (format() == "VST3")
            EXPECT_NE (restored, p.defaultText) << p.name << " was not moved from its default";
    }

    if (format() == "VST3" && product().defaultState != nullptr)
    {
        // The host keeps the plug-in's own block, base64 inside its XML: the default block, byte for byte.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (defaults.getData(), (int) defaults.getSize());
        ASSERT_NE (xml, nullptr);
        juce::MemoryBlock component;
        ASSERT_TRUE (component.fromBase64Encoding (xml->getChildElementAllSubText ("IComponent", {})));
        const std::string text = product().defaultState;
        const auto size = (uint32_t) text.size();
        std::string expected = "\x56\x43\x32\x21";
        for (int byte = 0; byte < 4; ++byte)
            expected += (char) ((size >> (8 * byte)) & 0xff);
        expected += text + std::string (1, '\0');
        const std::string data (static_cast<const char*> (component.getData()), component.getSize());
        EXPECT_NE (data.find (expected), std::string::npos) << "default block not found in the host's data";
    }
}

TEST_P (Host, AutomationAndStateRestoreWhileProcessing)
{
    auto instance = load (44100.0, 256);
    ASSERT_NE (instance, nullptr);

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
        const auto& parameters = product().parameters;
        for (size_t i = 0; i < 2000; ++i)
        {
            parameter (*instance, parameters[i % parameters.size()].name)->setValueNotifyingHost (value (random));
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

TEST_P (HarloxHost, ReportsItsLatencyAndNullsAtMixZero)
{
    for (const auto& [rate, latency] : { std::pair { 44100.0, 2205 }, { 48000.0, 2400 }, { 96000.0, 4800 } })
    {
        auto instance = load (harlox, GetParam(), rate, 512);
        ASSERT_NE (instance, nullptr);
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

TEST_P (HarloxHost, AMonoSourceOnAStereoTrackGivesIdenticalChannels)
{
    const double rate = 48000.0;
    auto instance = load (harlox, GetParam(), rate, 512);
    ASSERT_NE (instance, nullptr);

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
    for (int i = 0; i < 100; ++i)
        randomSizes.push_back (size (random));

    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto& sizes : { std::vector<int> { 512 }, randomSizes })
        {
            auto instance = load (harlox, GetParam(), rate, 512);
            ASSERT_NE (instance, nullptr);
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

TEST_P (KeyHost, ReportsAFixedLatencyEqualToTheProcessorsAndNullsAtMixZero)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int block : { 64, 512 })
        {
            // What Harlox Key's processor reports: its voices' latency.
            KeyVoices voices;
            voices.prepare (rate, 2, block, {});
            const auto latency = voices.getLatencySamples();
            ASSERT_GT (latency, 0);

            auto instance = load (harloxKey, GetParam(), rate, block);
            ASSERT_NE (instance, nullptr);
            parameter (*instance, "Mix")->setValueNotifyingHost (0.0f);
            process (*instance, { std::vector<float> ((size_t) block), std::vector<float> ((size_t) block) }, { block });
            // An LV2 host reads the latency port once the plug-in has run.
            EXPECT_EQ (instance->getLatencySamples(), latency) << rate << " Hz, blocks of " << block;

            const auto length = latency + (int) rate / 2;
            const auto left = noise (length, 0.9f, 1), right = noise (length, 0.9f, 2);
            const auto out = process (*instance, { left, right }, { block });
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            EXPECT_EQ (instance->getLatencySamples(), latency) << rate << " Hz, blocks of " << block << ", after playing";
            for (int i = 0; i < length; ++i)
            {
                ASSERT_EQ (out[0][(size_t) i], i < latency ? 0.0f : left[(size_t) (i - latency)]) << rate << " Hz, sample " << i;
                ASSERT_EQ (out[1][(size_t) i], i < latency ? 0.0f : right[(size_t) (i - latency)]) << rate << " Hz, sample " << i;
            }
            instance->releaseResources();
        }
    }
}

// A melody in D Dorian, as a mono source on a stereo track, at a host's pace and back to back in
// blocks of 64 and 512: each voice alone sings its step in the key from 40 ms after every note's
// start, in the output aligned by the reported latency, in identical channels and the same to the bit in every run.
TEST_P (KeyHost, SingsTheHarmonyInTheKeyAtEachNoteStart)
{
    const double rate = 48000.0;
    // D4 F4 A4 G4 E4 C5 B4 D4; the third above each in D Dorian (D E F G A B C), and the sixth below.
    const std::vector<audiomeasure::Note> notes = { { 62, 0.3, 0.75 }, { 65, 0.75, 1.2 }, { 69, 1.2, 1.65 },
                                                    { 67, 1.65, 2.1 }, { 64, 2.1, 2.55 }, { 72, 2.55, 3.0 },
                                                    { 71, 3.0, 3.45 }, { 62, 3.45, 4.0 } };
    const std::vector<int> third = { 65, 69, 72, 71, 67, 76, 74, 65 };
    std::vector<int> sixthBelow;
    for (const auto note : third)
        sixthBelow.push_back (note - 12);
    const auto melody = audiomeasure::sineMelody (notes, rate, 4.5);

    struct Run
    {
        const char* voice;
        const std::vector<int>* expected;
        int block;
        bool paced;
    };
    const Run runs[] = { { "High Vol", &third, 64, true },    { "High Vol", &third, 512, true },
                         { "High Vol", &third, 64, false },   { "High Vol", &third, 512, false },
                         { "Low Vol", &sixthBelow, 512, false } };
    std::vector<float> first;
    for (const auto& run : runs)
    {
        const auto what = juce::String (run.voice) + (run.paced ? ", at a host's pace" : ", back to back") + ", blocks of "
                          + juce::String (run.block);
        auto instance = load (harloxKey, GetParam(), rate, run.block);
        ASSERT_NE (instance, nullptr);
        setPlain (*instance, "Key", 2.0f, 0.0f, 11.0f);
        setPlain (*instance, "Scale", 3.0f, 0.0f, 4.0f);
        // The other voice silent.
        parameter (*instance, juce::String (run.voice) == "High Vol" ? "Low Vol" : "High Vol")->setValueNotifyingHost (0.0f);

        const auto out = run.paced ? processAtHostPace (*instance, { melody, melody }, run.block, rate)
                                   : process (*instance, { melody, melody }, { run.block });
        ASSERT_EQ (out[0], out[1]) << what << ": a mono source gives identical channels";
        const auto latency = instance->getLatencySamples();
        const std::vector<float> aligned (out[0].begin() + latency, out[0].end());

        const auto heard = audiomeasure::framesInTune (aligned, notes, *run.expected, rate);
        EXPECT_TRUE (heard.atLeast (0.99, 300)) << what << ": " << heard.right << " of " << heard.frames << " frames right";
        if (run.expected == &third)
        {
            if (first.empty())
                first = aligned;
            else
                EXPECT_TRUE (aligned == first) << what << ": not the same to the bit as the first run";
        }
        instance->releaseResources();
    }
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
    auto instance = load (harlox, "LV2", rate, 512);
    ASSERT_NE (instance, nullptr);
    parameter (*instance, "Low Vol")->setValueNotifyingHost (0.0f);
    parameter (*instance, "High Interval")->setValueNotifyingHost (2.0f / 11.0f);

    std::vector<float> sine (96000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * (double) i / rate);
    const auto out = processAtHostPace (*instance, { sine, sine }, 512, rate);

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

const Case cases[] = { { &harlox, "VST3" }, { &harlox, "LV2" }, { &harloxKey, "VST3" }, { &harloxKey, "LV2" } };
INSTANTIATE_TEST_SUITE_P (Products, Host, ::testing::ValuesIn (cases),
                          [] (const auto& info) { return juce::String (info.param.product->fileName).toStdString() + "_" + info.param.format; });
INSTANTIATE_TEST_SUITE_P (Formats, HarloxHost, ::testing::Values ("VST3", "LV2"), [] (const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P (Formats, KeyHost, ::testing::Values ("VST3", "LV2"), [] (const auto& info) { return info.param; });
