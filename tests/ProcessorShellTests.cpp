/*
 * Checks what a host sees of the plug-in processors around their sound: bus layouts, fixed
 * answers, programs, saved state, editor size, silence when unprepared, and destruction from a
 * host's thread. Most tests loop over allProducts and create a new processor from each spec, so
 * both products meet the same expectations; two tests look at Harlox's processor alone. The last
 * test differs in that it runs JUCE's message queue itself and destroys the processor on a second
 * thread.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace juce
{
// What a plug-in wrapper's message thread runs (juce_linux_Messaging.cpp).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Set = juce::AudioChannelSet;
} // namespace

TEST (ProcessorShell, BusLayouts)
{
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Accepted only where input and output are both mono or both stereo; a mismatch, a wider set
    // or a disabled side is refused. The layouts are only asked about, not applied, so one
    // processor can serve for all cases.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },       { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), false },        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false }, { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::stereo(), false },    { Set::disabled(), Set::disabled(), false },
    };

    for (const auto* product : allProducts())
    {
        const auto processor = product->createProcessor();
        for (const auto& c : cases)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (c.in);
            layout.outputBuses.add (c.out);
            EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.accepted)
                << product->name << ": " << c.in.getDescription() << " -> " << c.out.getDescription();
        }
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

    // Program 3 lies past the single program reported above. Neither selecting it nor renaming
    // program 0 may show in the answers or alter the saved state, hence the comparison of the
    // state from before and after.
    juce::MemoryBlock before, after;
    processor.getStateInformation (before);
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    processor.getStateInformation (after);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (before, after);
}

TEST (ProcessorShell, EitherProductAnswersAHostFromItsSpec)
{
    for (const auto* product : allProducts())
    {
        const auto processor = product->createProcessor();
        EXPECT_EQ (processor->getName(), product->name);
        EXPECT_EQ (processor->getBusCount (true), 1);
        EXPECT_EQ (processor->getMainBusNumOutputChannels(), 2);
        EXPECT_EQ (processor->acceptsMidi(), product == &keySpec()) << product->name; // a keyboard steers Harlox Key
        EXPECT_EQ (processor->getParameters().size(), (int) product->parameters.size());
        // A product whose spec lists no programs still reports one, since JUCE hosts may not cope
        // with a count of zero.
        EXPECT_EQ (processor->getNumPrograms(), juce::jmax (1, (int) product->programs.size())) << product->name;
        EXPECT_EQ (processor->getCurrentProgram(), product->defaultProgram) << product->name;

        // Unprepared, a block is silence and nothing is reported as latency.
        juce::AudioBuffer<float> buffer (2, 64);
        // A new AudioBuffer's samples are undefined, so they are zeroed first. The one non-zero
        // sample then makes the check mean something: the block can only come out silent if the
        // processor clears it.
        buffer.applyGain (0.0f);
        buffer.setSample (0, 3, 0.5f);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f) << product->name;
        EXPECT_EQ (processor->getLatencySamples(), 0) << product->name;
    }
}

TEST (ProcessorShell, AFailedPreparationLeavesSilenceAndNoLatency)
{
    struct Case
    {
        double rate;
        int block;
    };
    // Rates the voices are not built for, and blocks past a host's limits.
    const Case cases[] = { { 1.0, 512 }, { 500000.0, 512 }, { 44100.0, 0 }, { 44100.0, 8193 } };
    for (const auto* product : allProducts())
        for (const auto& c : cases)
        {
            // A new processor for each case, so that no state from an earlier preparation can
            // influence the result. The constant 0.5 input below would show up in the magnitude if
            // the block were passed through.
            const auto processor = product->createProcessor();
            processor->prepareToPlay (c.rate, c.block);
            EXPECT_EQ (processor->getLatencySamples(), 0) << product->name << " " << c.rate << " " << c.block;
            juce::AudioBuffer<float> buffer (2, 256);
            for (int i = 0; i < 256; ++i)
                buffer.setSample (0, i, 0.5f);
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f) << product->name << " " << c.rate << " " << c.block;
        }
}

TEST (ProcessorShell, EditorIsCreatedAtItsFixedSizeEachTime)
{
    for (const auto* product : allProducts())
    {
        const auto processor = product->createProcessor();
        juce::MemoryBlock before, after;
        processor->getStateInformation (before);

        // Harlox's editor and Harlox Key's, whose voices' strips need a wider one.
        const auto size = juce::String (product->name) == "Harlox Key" ? juce::Point<int> (960, 640) : juce::Point<int> (600, 700);
        // Each editor is destroyed at the end of its pass, before the next is created and before
        // the processor goes. Three passes show that closing and reopening gives the same size,
        // and the state comparison after them that opening an editor changes nothing that is
        // saved.
        for (int i = 0; i < 3; ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (editor->getWidth(), size.x) << product->name;
            EXPECT_EQ (editor->getHeight(), size.y) << product->name;
            EXPECT_FALSE (editor->isResizable()) << product->name;
        }

        processor->getStateInformation (after);
        EXPECT_EQ (before, after) << product->name;
    }
}

TEST (ProcessorShell, APlugInLetGoFromAHostsThreadWaitsForTheParameterStoresTimer)
{
    // An LV2 or VST3 wrapper runs JUCE's message thread on its own, and hosts let the plug-in go
    // from a thread of theirs: here the test's thread is the message thread, the store's timer
    // callback is held inside its flush of a changed value, and the plug-in is let go meanwhile.
    for (const auto* product : allProducts())
    {
        // Holds the message thread inside the first property change it hears of; later ones return
        // at once, so the delay happens once. The order matters: inFlush is signalled first, so
        // the host thread starts destroying the processor during the sleep, and left is set last,
        // so it is true only once the hold is over.
        struct HeldFlush : juce::ValueTree::Listener
        {
            void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
            {
                if (entered.exchange (true))
                    return;
                inFlush.signal();
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
                left = true;
            }
            std::atomic<bool> entered { false }, left { false };
            juce::WaitableEvent inFlush;
        } flush;

        std::atomic<bool> done { false }, flushLeftFirst { false }, flushSeen { false };
        std::thread host ([&]
                          {
                              // AudioProcessor's constructor picks up the wrapper type, so it has
                              // to be set before the processor is created, on the same thread. It
                              // is put back afterwards so that it applies to this processor alone.
                              juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
                              auto processor = product->createProcessor();
                              juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
                              // The listener is added before the change so that it cannot miss the
                              // flush. Setting the parameter leaves the tree to be updated by the
                              // store's timer, which runs on the message thread, here the test's.
                              processor->apvts.state.addListener (&flush);
                              processor->getParameters()[0]->setValueNotifyingHost (0.7f);
                              // The wait ends after 5 s even without a flush, so the loop below
                              // still finishes and the test fails with a message instead of
                              // hanging.
                              flushSeen = flush.inFlush.wait (5000);
                              processor.reset();
                              // Read straight after the destruction: true means that reset
                              // returned only after the held callback had passed its sleep.
                              flushLeftFirst = flush.left.load();
                              done = true;
                          });
        // Messages are served until the host thread is done, as the timer's callback can only run
        // from here. The call returns at once when the queue is empty, so done is looked at again
        // after a 1 ms pause.
        while (! done)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        host.join();
        // Checked first, because without a flush the second result says nothing about the order of
        // the two threads.
        ASSERT_TRUE (flushSeen) << product->name << ": the store's timer never flushed";
        EXPECT_TRUE (flushLeftFirst) << product->name << ": let go inside the timer's callback";
    }
}
