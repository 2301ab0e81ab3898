// Loads the built VST3 and LV2 of both products through JUCE's plug-in hosting, the way a DAW does,
// and checks what a host sees of either.
#include "HostHarness.h"

namespace
{
using Set = juce::AudioChannelSet;
} // namespace

// Runs once for each product and format pair in cases. load() gives null when no plug-in is found
// in the bundle, so the ASSERT ends the test before anything dereferences the instance.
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
    EXPECT_EQ (instance->acceptsMidi(), product().takesMidi);
    EXPECT_FALSE (instance->producesMidi());

    // A host stops a plug-in before it offers it other layouts.
    instance->releaseResources();
    // Builds a layout of exactly one input and one output bus and only asks about it; the instance
    // keeps the layout it has, so the queries don't affect one another.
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
        // An LV2 host writes numbers its own way ("0" for "0.00", "-30" for a place "L30"); choices show
        // their labels in both formats.
        juce::String text (expected.defaultText);
        // A place is L or R followed by digits alone: "L30" and "R60" match, "Latch" would not.
        // The length check matters because an empty remainder would also pass containsOnly.
        const auto isPlace = text.length() > 1 && (text[0] == 'L' || text[0] == 'R') && text.substring (1).containsOnly ("0123456789");
        if (format() == "LV2" && isPlace)
            text = (text[0] == 'L' ? "-" : "") + text.substring (1);
        // Comes after the rewriting of places, so that "L30", by now "-30", is compared as a
        // number too. "0.00" and "0" both read as 0.0, while a label such as "6th" has letters and
        // must match as text.
        if (format() == "LV2" && text.containsOnly ("-.0123456789"))
            EXPECT_EQ (p->getCurrentValueAsText().getDoubleValue(), text.getDoubleValue()) << expected.name;
        else
            EXPECT_EQ (p->getCurrentValueAsText(), text) << expected.name;
    }

    if (format() == "VST3")
    {
        // In order, under the numeric IDs hosts store automation with.
        const auto& params = instance->getParameters();
        // The host may list more parameters than the table does; those after the table's last go
        // unchecked. Fewer would make the indexing below run past the end, hence the ASSERT.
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
    // Saved before any parameter moves, as the default-block check at the end needs an untouched
    // instance's state.
    source->getStateInformation (defaults);

    // Values away from every default, each its own.
    float value = 0.2f;
    for (const auto& p : product().parameters)
    {
        auto* moved = parameter (*source, p.name);
        // Normalised values that step by 0.37 and wrap at 1: 0.57, 0.94, 0.31, 0.68, 0.05 and so
        // on. The sequence repeats only after 100 steps, so no two parameters of a product share a
        // value and a mix-up between them can show.
        moved->setValueNotifyingHost (value = std::fmod (value + 0.37f, 1.0f));
        // For example, the 24th value is about 0.08, which leaves Harlox Key's Latch at Off; its
        // mirror 0.92 switches it on. The running value itself stays as it was, so the sequence
        // goes on undisturbed.
        if (moved->getCurrentValueAsText() == p.defaultText) // a choice of two can land on its default
            moved->setValueNotifyingHost (1.0f - value);
    }
    // Without this block an LV2 would not have taken the new values yet, and the state saved next
    // could miss them.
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
        // Only for VST3: an LV2 host's "0" differs from the table's "0.00" even for a parameter
        // that never moved, so there the comparison would prove nothing.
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
        // The expected block is four fixed bytes, the text's length as four bytes with the lowest
        // first, the text and a closing zero. A length of 291 (0x123) would give 23 01 00 00; the
        // zero is not counted in it.
        std::string expected = "\x56\x43\x32\x21";
        for (int byte = 0; byte < 4; ++byte)
            expected += (char) ((size >> (8 * byte)) & 0xff);
        expected += text + std::string (1, '\0');
        const std::string data (static_cast<const char*> (component.getData()), component.getSize());
        // A search, not an equality: the component's data may hold other bytes around the block.
        EXPECT_NE (data.find (expected), std::string::npos) << "default block not found in the host's data";
    }
}

TEST_P (Host, AutomationAndStateRestoreWhileProcessing)
{
    auto instance = load (44100.0, 256);
    ASSERT_NE (instance, nullptr);

    juce::MemoryBlock state;
    instance->getStateInformation (state);

    // Shared by the threads, hence atomic. finite only ever goes from true to false, so a single
    // bad sample in any block is remembered until the end.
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
            // Walks the table round and round, so in 2000 changes each parameter gets at least 83
            // (24 parameters) or 285 (7). With the sleeps this takes at least 0.4 s.
            parameter (*instance, parameters[i % parameters.size()].name)->setValueNotifyingHost (value (random));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // Twenty restores 20 ms apart also last at least 0.4 s, so they overlap the automation and the
    // audio. Nothing here may leave the test early: destroying a thread that has not been joined
    // terminates the program.
    for (int i = 0; i < 20; ++i)
    {
        instance->setStateInformation (state.getData(), (int) state.getSize());
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    // The automation ends by itself and is waited for first, so audio runs throughout it. running
    // must be cleared before audio is joined, or its loop would never end; finite is read once
    // both are done.
    automation.join();
    running = false;
    audio.join();
    EXPECT_TRUE (finite);
}

const Case cases[] = { { &harlox, "VST3" }, { &harlox, "LV2" }, { &harloxKey, "VST3" }, { &harloxKey, "LV2" } };
// Test names may hold only letters, digits and underscores, so the suffix uses fileName, giving
// "HarloxKey_VST3", and not the displayed name with its space.
INSTANTIATE_TEST_SUITE_P (Products, Host, ::testing::ValuesIn (cases),
                          [] (const auto& info) { return juce::String (info.param.product->fileName).toStdString() + "_" + info.param.format; });
