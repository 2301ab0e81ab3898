// Harlox Key hosted in either format: its latency and the harmony it sings.
#include "HostHarness.h"
#include "KeyVoicesWorker.h"
#include "VoiceMix.h"

namespace
{
// Every voice in the centre (a pan's middle), so that a source in both channels comes out in identical channels.
void centreEveryVoice (juce::AudioPluginInstance& instance)
{
    for (const auto* name : { "Low Pan", "High Pan", "Voice 3 Pan", "Voice 4 Pan" })
        parameter (instance, name)->setValueNotifyingHost (0.5f);
}

// The offline renderer's output for a stereo input, aligned with it, with every Harlox Key parameter
// set to the text the hosted instance shows for it.
std::vector<std::vector<float>> render (juce::AudioPluginInstance& instance, const std::vector<std::vector<float>>& input,
                                        double rate)
{
    const juce::TemporaryFile in (".wav"), out (".wav");
    {
        juce::AudioBuffer<float> buffer (2, (int) input[0].size());
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data(), buffer.getNumSamples());
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (in.getFile()), rate, 2, 32, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            return {};
    }

    juce::StringArray command { HARLOX_RENDER };
    for (const auto& p : harloxKey.parameters)
        command.addArray ({ juce::String ("--") + p.id, parameter (instance, p.name)->getCurrentValueAsText() });
    command.addArray ({ in.getFile().getFullPathName(), out.getFile().getFullPathName() });
    juce::ChildProcess renderer;
    if (! renderer.start (command))
        return {};
    const auto said = renderer.readAllProcessOutput();
    if (renderer.getExitCode() != 0)
    {
        ADD_FAILURE() << said;
        return {};
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (out.getFile().createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> rendered (2, (int) reader->lengthInSamples);
    reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true);
    std::vector<std::vector<float>> channels;
    for (int c = 0; c < 2; ++c)
        channels.emplace_back (rendered.getReadPointer (c), rendered.getReadPointer (c) + rendered.getNumSamples());
    return channels;
}
} // namespace

// Harlox Key's own behaviour, in either format.
class KeyHost : public ::testing::TestWithParam<std::string>
{
};

TEST_P (KeyHost, ReportsAFixedLatencyEqualToTheProcessorsAndNullsAtMixZero)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int block : { 64, 512 })
        {
            // What Harlox Key's processor reports: its voices' latency.
            KeyVoicesWorker voices;
            voices.prepare (rate, 2, block);
            const auto latency = voices.getLatencySamples();
            ASSERT_GT (latency, 0);

            auto instance = load (harloxKey, GetParam(), rate, block);
            ASSERT_NE (instance, nullptr);
            parameter (*instance, "Mix")->setValueNotifyingHost (0.0f);
            playSilentBlock (*instance, block);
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
        centreEveryVoice (*instance);
        // The other voice silent.
        parameter (*instance, juce::String (run.voice) == "High Vol" ? "Low Vol" : "High Vol")->setValueNotifyingHost (0.0f);

        const auto out = run.paced ? processAtHostPace (*instance, { melody, melody }, run.block)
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

// A held Bb3, the key set from Eb to Ab with the block that starts at 1.000 s of the input (the host
// splits its block there, as a host does at an automation point): in the output aligned by the
// reported latency the high voice hands over from D4 to Db4 at 1.000 s, back to back and at a
// host's pace. JUCE's hosting hands either format a change at the start of the block that follows it.
TEST_P (KeyHost, AKeyChangeIsHeardAtTheInputSampleItComesWith)
{
    const double rate = 48000.0;
    const int block = 480, changeBlock = 100; // 100 blocks of 480: 1.000 s
    auto frequency = [] (int midiNote) { return 440.0 * std::exp2 ((midiNote - 69) / 12.0); };
    const auto held = audiomeasure::sine (frequency (58), rate, (int) rate * 2, 0.3f);

    for (const bool paced : { false, true })
    {
        const auto what = juce::String (paced ? "at a host's pace" : "back to back");
        auto instance = load (harloxKey, GetParam(), rate, block);
        ASSERT_NE (instance, nullptr);
        setPlain (*instance, "Key", 3.0f, 0.0f, 11.0f); // Eb: a third above Bb is D
        parameter (*instance, "Low Vol")->setValueNotifyingHost (0.0f);
        centreEveryVoice (*instance);
        playSilentBlock (*instance, block);
        const auto latency = instance->getLatencySamples();
        ASSERT_GT (latency, 0) << what;
        auto input = held;
        input.resize ((input.size() + (size_t) latency + (size_t) block) / (size_t) block * (size_t) block, 0.0f);

        const std::vector<float> before (input.begin(), input.begin() + changeBlock * block),
            after (input.begin() + changeBlock * block, input.end());
        auto run = [&] (const std::vector<float>& part)
        {
            return paced ? processAtHostPace (*instance, { part, part }, block) : process (*instance, { part, part }, { block });
        };
        auto out = run (before);
        setPlain (*instance, "Key", 8.0f, 0.0f, 11.0f); // Ab: a third above Bb is Db
        const auto rest = run (after);
        for (size_t c = 0; c < out.size(); ++c)
            out[c].insert (out[c].end(), rest[c].begin(), rest[c].end());
        ASSERT_EQ (out[0], out[1]) << what << ": a mono source gives identical channels";

        const std::vector<float> aligned (out[0].begin() + latency, out[0].begin() + latency + (long) held.size());
        const auto change = audiomeasure::handover (aligned, (int) (0.9 * rate), (int) (1.1 * rate), 24, (int) (0.02 * rate),
                                                    frequency (62), frequency (61), rate);
        std::printf ("%s, %s: the key change heard %+.1f ms from it\n", GetParam().c_str(), what.toRawUTF8(),
                     1000.0 * (change.centre / rate - 1.0));
        EXPECT_NEAR (change.centre / rate, 1.0, 0.01) << what;
        instance->releaseResources();
    }
}

// A held A3 and chords played on a keyboard, the MIDI inside the host's blocks at its samples (on
// the VST3's event bus, the LV2's atom port): in MIDI Notes the high voice sings the upper key held,
// from the sample its note comes at, back to back and at a host's pace, in blocks of 64 and 512.
TEST_P (KeyHost, AKeyboardSteersTheVoicesFromTheSampleItsMidiComesAt)
{
    const double rate = 48000.0;
    const auto held = audiomeasure::sineMelody ({ { 57, 0.2, 2.6 } }, rate, 2.8);
    const std::vector<std::pair<double, std::vector<int>>> chords { { 0.5113, { 52, 64 } }, { 1.2071, { 53, 65 } },
                                                                    { 1.8029, { 50, 62 } } };
    juce::MidiBuffer track;
    for (size_t c = 0; c < chords.size(); ++c)
        for (const auto note : chords[c].second)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), (int) (chords[c].first * rate));
            track.addEvent (juce::MidiMessage::noteOff (1, note), (int) ((c + 1 < chords.size() ? chords[c + 1].first : 2.5) * rate));
        }
    std::vector<audiomeasure::Note> spans;
    std::vector<int> upper;
    for (size_t c = 0; c < chords.size(); ++c)
    {
        spans.push_back ({ 57, chords[c].first, c + 1 < chords.size() ? chords[c + 1].first : 2.5 });
        upper.push_back (chords[c].second.back());
    }

    for (const int block : { 64, 512 })
        for (const bool paced : { false, true })
        {
            const auto what = juce::String (paced ? "at a host's pace" : "back to back") + ", blocks of " + juce::String (block);
            auto instance = load (harloxKey, GetParam(), rate, block);
            ASSERT_NE (instance, nullptr);
            ASSERT_TRUE (instance->acceptsMidi());
            setPlain (*instance, "Harmony", 1.0f, 0.0f, 2.0f); // MIDI Notes
            centreEveryVoice (*instance);
            parameter (*instance, "Low Vol")->setValueNotifyingHost (0.0f);
            playSilentBlock (*instance, block);

            const auto out = paced ? processAtHostPace (*instance, { held, held }, block, track)
                                   : process (*instance, { held, held }, { block }, track);
            ASSERT_EQ (out[0], out[1]) << what << ": a mono source gives identical channels";
            const std::vector<float> aligned (out[0].begin() + instance->getLatencySamples(), out[0].end());

            const auto heard = audiomeasure::framesInTune (aligned, spans, upper, rate);
            EXPECT_TRUE (heard.atLeast (0.99, 150)) << what << ": " << heard.right << " of " << heard.frames << " frames right";
            for (size_t c = 1; c < chords.size(); ++c)
            {
                const auto at = chords[c].first;
                const auto change = audiomeasure::handover (aligned, (int) ((at - 0.05) * rate), (int) ((at + 0.05) * rate), 24,
                                                            (int) (0.02 * rate), audiomeasure::frequencyOf (upper[c - 1]),
                                                            audiomeasure::frequencyOf (upper[c]), rate);
                std::printf ("%s, %s, the chord at %.4f s: heard %+.1f ms from it\n", GetParam().c_str(), what.toRawUTF8(), at,
                             1000.0 * (change.centre / rate - at));
                EXPECT_NEAR (change.centre / rate, at, 0.01) << what << ", the chord at " << at << " s";
            }
            instance->releaseResources();
        }
}

// Four voices together over a held note in a mono source on a stereo track, through the host in
// blocks of 64 at its pace and 512 back to back: in the output aligned by the reported latency each
// voice sings its note in key in the channels its place gives it, at L100 or R100 absent from the
// other (below -60 dB), elsewhere with the constant-power law's balance between them; and the
// output is the offline renderer's for the same settings to the bit, whether the plug-in was
// prepared with them or they reach it with its first block (an LV2 always takes them so: JUCE's LV2
// wrapper prepares the processor when it is instantiated, and a host restores its state after that).
// The sung-like tone has harmonics, so its voices are chosen to land on none of another's; the
// choir program's voices stand an octave and a twelfth apart, so a sine is held under it.
TEST_P (KeyHost, FourVoicesSingTheirNotesInTheirPlacesAsTheRendererDoes)
{
    const double rate = 48000.0;
    struct Voice
    {
        const char* name;
        int midiNote;
        float pan;
    };
    struct Choir
    {
        const char* what;
        const char* program; // a factory program by its name, or none
        std::vector<std::pair<const char*, const char*>> settings; // texts by parameter name
        bool sung;
        int held;
        std::vector<Voice> voices;
    };
    // In C major.
    const Choir choirs[] = {
        { "a sung E4, the voices at L100 and R100",
          nullptr,
          { { "Low Step", "3rd" }, { "High Step", "3rd" }, { "Voice 3 Step", "5th below" }, { "Voice 4 Step", "2nd above" },
            { "Low Pan", "-100" }, { "Voice 3 Pan", "-100" }, { "High Pan", "100" }, { "Voice 4 Pan", "100" } },
          true,
          64,
          { { "low", 60, -100 }, { "high", 67, 100 }, { "voice 3", 57, -100 }, { "voice 4", 65, 100 } } },
        { "a sine A3, the program Four-voice choir",
          "Four-voice choir",
          {},
          false,
          57,
          { { "low", 48, -30 }, { "high", 60, 30 }, { "voice 3", 64, -60 }, { "voice 4", 45, 60 } } },
    };
    struct Run
    {
        int block;
        bool paced, preparedWithSettings;
    };
    const Run runs[] = { { 64, true, false }, { 512, false, false }, { 512, true, true } };

    for (const auto& choir : choirs)
    {
        const auto source = choir.sung ? audiomeasure::sing ({ { -1, 0.2 }, { choir.held, 2.4 }, { -1, 0.4 } }, rate, 0.0, 0.0, 1).samples
                                       : audiomeasure::sineMelody ({ { choir.held, 0.2, 2.6 } }, rate, 3.0);
        auto configure = [&] (juce::AudioPluginInstance& instance)
        {
            if (choir.program != nullptr)
            {
                int index = 0;
                while (index < instance.getNumPrograms() && instance.getProgramName (index) != choir.program)
                    ++index;
                ASSERT_LT (index, instance.getNumPrograms()) << choir.program;
                instance.setCurrentProgram (index);
            }
            for (const auto& [name, text] : choir.settings)
            {
                auto* p = parameter (instance, name);
                ASSERT_NE (p, nullptr) << name;
                p->setValueNotifyingHost (p->getValueForText (text));
            }
        };
        // The settings as the LV2 shows them once it has run a block: JUCE's VST3 hosting does not
        // hear of the values a program sets.
        const std::vector<std::vector<float>> input { source, source };
        std::vector<std::vector<float>> expected;
        {
            auto shown = load (harloxKey, "LV2", rate, 512);
            ASSERT_NE (shown, nullptr);
            configure (*shown);
            playSilentBlock (*shown, 512);
            expected = render (*shown, input, rate);
            ASSERT_EQ (expected.size(), 2u) << choir.what << ": the renderer's output";
        }

        for (const auto& [block, paced, preparedWithSettings] : runs)
        {
            const auto what = juce::String (choir.what) + (paced ? ", at a host's pace" : ", back to back") + ", blocks of "
                              + juce::String (block) + (preparedWithSettings ? ", prepared with its settings" : "");
            auto instance = load (harloxKey, GetParam(), rate, block);
            ASSERT_NE (instance, nullptr);
            configure (*instance);
            if (preparedWithSettings)
            {
                // As a host loads a session: the values reach the plug-in, which is then prepared.
                playSilentBlock (*instance, block);
                instance->releaseResources();
                prepare (*instance, rate, block);
            }

            const auto out = paced ? processAtHostPace (*instance, input, block) : process (*instance, input, { block });
            const auto latency = instance->getLatencySamples();
            ASSERT_GT (latency, 0) << what;
            std::vector<std::vector<float>> aligned;
            for (const auto& channel : out)
                aligned.emplace_back (channel.begin() + latency, channel.end());

            auto largestDifference = [&aligned] (const std::vector<std::vector<float>>& other)
            {
                float largest = 0.0f;
                for (size_t c = 0; c < 2; ++c)
                    for (size_t i = 0; i < aligned[c].size(); ++i)
                        largest = std::max (largest, std::abs (aligned[c][i] - other[c][i]));
                return largest;
            };
            EXPECT_EQ (largestDifference (expected), 0.0f) << what << ": not the renderer's output";

            // A second of the held note, from 0.8 s after its start.
            const int from = (int) (1.0 * rate), length = (int) rate;
            auto power = [&] (size_t channel, double midiNote)
            { return audiomeasure::tonePower (aligned[channel].data() + from, length, 440.0 * std::exp2 ((midiNote - 69) / 12.0), rate); };
            auto dB = [] (double powerRatio) { return 10.0 * std::log10 (powerRatio + 1.0e-30); };
            const auto heldPower = power (0, choir.held) + power (1, choir.held);
            for (const auto& voice : choir.voices)
            {
                const auto gains = VoiceMix::panGains (voice.pan);
                const size_t side = gains[0] >= gains[1] ? 0 : 1, otherSide = 1 - side;
                const auto there = power (side, voice.midiNote);
                const auto whose = what + ", " + voice.name + " (MIDI " + juce::String (voice.midiNote) + ")";
                // Its note, not a neighbour's, and at about the level of the input's. R3 keeping a
                // sine's formants leaves something a semitone off, 24 to 30 dB down at some pitches
                // and shifts whichever way it resamples (docs/engine-measurements.md): 20 dB holds the note.
                EXPECT_GT (dB (there / std::max (power (side, voice.midiNote - 1), power (side, voice.midiNote + 1))), 20.0)
                    << whose;
                EXPECT_GT (dB (there / heldPower), -20.0) << whose;
                if (gains[otherSide] < 1.0e-3f)
                    EXPECT_LT (dB (power (otherSide, voice.midiNote) / there), -60.0) << whose << ": heard in the other channel";
                else
                    EXPECT_NEAR (dB (there / power (otherSide, voice.midiNote)), 20.0 * std::log10 (gains[side] / gains[otherSide]), 0.5)
                        << whose << ": its balance between the channels";
            }
            instance->releaseResources();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, KeyHost, ::testing::Values ("VST3", "LV2"), [] (const auto& info) { return info.param; });
