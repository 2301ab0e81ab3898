// Harlox Key steered from a keyboard: each voice on its held note or on its step in the held chord,
// from the sample the MIDI comes at, whatever the host's blocks and pace; bad MIDI leaves no voice
// stuck.
#include "AudioMeasure.h"
#include "KeyVoices.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

namespace am = audiomeasure;

namespace
{
using Signal = std::vector<float>;
constexpr double rate = 48000.0;

struct Chord
{
    double at; // seconds
    std::vector<int> notes;
};

// The chords as MIDI, each held until the next comes, on its own channel, the last let go at `end`.
juce::MidiBuffer playChords (const std::vector<Chord>& chords, double end)
{
    juce::MidiBuffer track;
    for (size_t c = 0; c < chords.size(); ++c)
    {
        const auto channel = (int) c % 16 + 1;
        const auto from = (int) std::lround (chords[c].at * rate);
        const auto to = (int) std::lround ((c + 1 < chords.size() ? chords[c + 1].at : end) * rate);
        for (const auto note : chords[c].notes)
        {
            track.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (30 + 20 * c)), from);
            track.addEvent (juce::MidiMessage::noteOff (channel, note), to);
        }
    }
    return track;
}

struct Rendered
{
    Signal voice; // the left channel, moved back by the latency
    bool identicalChannels;
};

// One voice alone (the other at -60 dB) over a sine melody on both channels of a stereo track.
Rendered render (int voice, int source, const Signal& melody, const juce::MidiBuffer& track,
                 const std::vector<int>& blocks, bool offline = true, bool paced = false)
{
    KeyHarness h;
    h.set (harmonyID, (float) source);
    h.set (loStepID, 1.0f); // a third below
    h.set (hiStepID, 1.0f); // a third above
    h.set (voice == 0 ? hiVolID : loVolID, -60.0f);
    h.set (loPanID, 0.0f); // centred: a mono source gives identical channels
    h.set (hiPanID, 0.0f);
    h.processor.setNonRealtime (offline);
    h.prepare (rate, *std::max_element (blocks.begin(), blocks.end()));
    const auto out = runInBlocks (h.processor, { melody, melody }, blocks, track, paced);
    return { Signal (out[0].begin() + h.latency(), out[0].end()), out[0] == out[1] };
}

// Where the voice changes between the notes it sings: one list of stretches for the sung notes and
// the chords together, each with the voice's note.
struct Stretches
{
    std::vector<am::Note> spans;
    std::vector<int> voiceNotes;
};

Stretches stretchesOf (const std::vector<am::Note>& sung, const std::vector<Chord>& chords,
                       const std::function<int (int sung, const std::vector<int>& chord)>& voiceNote)
{
    std::vector<double> cuts;
    for (const auto& n : sung)
        cuts.push_back (n.start);
    for (const auto& c : chords)
        cuts.push_back (c.at);
    cuts.push_back (sung.back().end);
    std::sort (cuts.begin(), cuts.end());
    cuts.erase (std::unique (cuts.begin(), cuts.end(), [] (double a, double b) { return std::abs (a - b) < 1e-9; }), cuts.end());

    Stretches s;
    for (size_t i = 0; i + 1 < cuts.size(); ++i)
    {
        const auto mid = 0.5 * (cuts[i] + cuts[i + 1]);
        const auto n = std::find_if (sung.begin(), sung.end(), [&] (const am::Note& x) { return x.start <= mid && mid < x.end; });
        const auto c = std::find_if (chords.rbegin(), chords.rend(), [&] (const Chord& x) { return x.at <= mid; });
        if (n == sung.end() || c == chords.rend())
            continue;
        s.spans.push_back ({ n->midiNote, cuts[i], cuts[i + 1] });
        s.voiceNotes.push_back (voiceNote (n->midiNote, c->notes));
    }
    return s;
}

// Ms from a change to where a voice is heard moving from the old note to the new.
double landingMs (const std::vector<float>& voice, int change, int oldNote, int newNote, double sampleRate)
{
    const auto heard = am::handover (voice, change - (int) (0.05 * sampleRate), change + (int) (0.05 * sampleRate), 24,
                                     (int) (0.02 * sampleRate), am::frequencyOf (oldNote), am::frequencyOf (newNote), sampleRate);
    return 1000.0 * (heard.centre - change) / sampleRate;
}

// A held note as a voice sings it: its pitch class within an octave on the voice's side of the singer.
int onItsSide (int note, int sung, bool above)
{
    while (above ? note > sung + 12 : note >= sung)
        note -= 12;
    while (above ? note <= sung : note < sung - 12)
        note += 12;
    return note;
}

// A sung line and chords that change on their own and once with a sung note (at 1.5 s), among
// them chords outside C major (D major, B flat major).
const std::vector<am::Note> kSung = { { 57, 0.3, 1.5 }, { 60, 1.5, 2.35 }, { 55, 2.35, 3.4 } };
const std::vector<Chord> kChords = { { 0.2, { 60, 64 } },  { 0.7013, { 62, 66 } }, { 1.1021, { 58, 65 } },
                                     { 1.5, { 64, 67 } },  { 1.9507, { 57, 64 } }, { 2.7033, { 59, 62 } } };
} // namespace

TEST (KeyMidi, InMidiNotesEachVoiceSingsItsHeldNoteFromTheSampleTheNoteComesAt)
{
    const auto melody = am::sineMelody (kSung, rate, 3.6);
    const auto track = playChords (kChords, 3.5);

    for (int v = 0; v < 2; ++v)
    {
        // Two keys held: the low voice takes the lower below the singer, the high voice the upper above.
        const auto expected = stretchesOf (kSung, kChords, [v] (int sung, const std::vector<int>& chord)
                                           { return onItsSide (v == 0 ? chord.front() : chord.back(), sung, v == 1); });
        const auto offline = render (v, 1, melody, track, { 512 });
        EXPECT_TRUE (offline.identicalChannels);

        const auto heard = am::framesInTune (offline.voice, expected.spans, expected.voiceNotes, rate);
        EXPECT_TRUE (heard.atLeast (0.99, 200)) << "voice " << v << ": " << heard.right << " of " << heard.frames;

        for (size_t i = 1; i < expected.spans.size(); ++i)
        {
            const auto from = expected.voiceNotes[i - 1], to = expected.voiceNotes[i];
            if (from == to)
                continue;
            const auto at = expected.spans[i].start;
            const auto lateMs = landingMs (offline.voice, (int) std::lround (at * rate), from, to, rate);
            std::printf ("voice %d, %d to %d at %.4f s: heard %+.1f ms from it\n", v, from, to, at, lateMs);
            EXPECT_NEAR (lateMs, 0.0, 10.0) << "voice " << v << " at " << at << " s";
        }
    }
}

// A held sung note, and one voice's key moved far both ways against the stretcher's chunks while
// the other's stays: each change is heard at the sample its MIDI comes at.
TEST (KeyMidi, AWideJumpOfAVoicesKeyOnAHeldNoteLandsOnItsSample)
{
    struct Jump
    {
        int voice, from, to; // semitones from the sung note
    };
    const Jump jumps[] = { { 0, -12, -1 }, { 0, -1, -12 }, { 0, -10, -3 }, { 0, -3, -10 }, { 0, -11, -5 }, { 0, -8, -2 },
                           { 0, -12, -9 }, { 0, -5, -11 }, { 1, 12, 1 },   { 1, 1, 12 },   { 1, 11, 4 },
                           { 1, 10, 3 },   { 1, 9, 2 },    { 1, 8, 1 },    { 1, 11, 7 },   { 1, 2, 9 },    { 1, 6, 12 },
                           { 1, 12, 5 },   { 1, 4, 11 },   { 1, 3, 5 },    { 1, 12, 10 } };
    const int sung = 57;
    const auto melody = am::sineMelody ({ { sung, 0.2, 1.6 } }, rate, 1.7);
    for (const auto& jump : jumps)
        for (const int offset : { 0, 150 }) // samples after a multiple of the chunk
        {
            juce::MidiBuffer track;
            const auto change = (int) rate / KeyVoices::chunkSamples * KeyVoices::chunkSamples + offset;
            const auto other = jump.voice == 0 ? sung + 4 : sung - 5;
            track.addEvent (juce::MidiMessage::noteOn (1, other, (juce::uint8) 90), 0);
            track.addEvent (juce::MidiMessage::noteOn (1, sung + jump.from, (juce::uint8) 90), 0);
            track.addEvent (juce::MidiMessage::noteOff (1, sung + jump.from), change);
            track.addEvent (juce::MidiMessage::noteOn (1, sung + jump.to, (juce::uint8) 90), change);
            const auto voice = render (jump.voice, 1, melody, track, { 512 }).voice;
            const auto lateMs = landingMs (voice, change, sung + jump.from, sung + jump.to, rate);
            EXPECT_NEAR (lateMs, 0.0, 10.0) << "voice " << jump.voice << ", " << jump.from << " to " << jump.to << ", offset " << offset;
        }
}

TEST (KeyMidi, InMidiChordEachVoiceTakesItsStepInTheHeldChord)
{
    const auto melody = am::sineMelody (kSung, rate, 3.6);
    const auto track = playChords (kChords, 3.5);

    // A third is the second chord note away; a chord's notes stand in every octave. Sung A3, then C4
    // and G3, over C E, D F#, Bb F, E G, A E, B D.
    const std::array<std::vector<int>, 2> expected { {
        { 48, 50, 46, 52, 52, 45, 47 }, // a third below: two chord notes down
        { 64, 66, 65, 67, 69, 64, 62 }, // a third above: two chord notes up
    } };
    for (int v = 0; v < 2; ++v)
    {
        int index = 0;
        const auto stretches = stretchesOf (kSung, kChords, [&] (int, const std::vector<int>&) { return expected[(size_t) v][(size_t) index++]; });
        ASSERT_EQ (stretches.spans.size(), expected[(size_t) v].size());
        const auto heard = am::framesInTune (render (v, 2, melody, track, { 512 }).voice, stretches.spans, stretches.voiceNotes, rate);
        EXPECT_TRUE (heard.atLeast (0.99, 200)) << "voice " << v << ": " << heard.right << " of " << heard.frames;
    }
}

TEST (KeyMidi, RealTimeBackToBackAndPacedAndAnyBlocksEqualOfflineToTheBit)
{
    // MIDI lands at its sample inside a block: cutting the stream elsewhere changes nothing.
    const auto melody = am::sineMelody (kSung, rate, 3.6);
    const auto track = playChords (kChords, 3.5);
    const auto offline = render (1, 1, melody, track, { 512 }).voice;

    struct Run
    {
        const char* name;
        std::vector<int> blocks;
        bool offline, paced;
    };
    const Run runs[] = { { "offline, blocks of 64", { 64 }, true, false },
                         { "offline, ragged blocks", { 100, 37, 512, 1, 256 }, true, false },
                         { "real time, back to back, 64", { 64 }, false, false },
                         { "real time, back to back, 512", { 512 }, false, false },
                         { "real time, paced, 64", { 64 }, false, true },
                         { "real time, paced, 512", { 512 }, false, true } };
    for (const auto& run : runs)
    {
        const auto rendered = render (1, 1, melody, track, run.blocks, run.offline, run.paced);
        EXPECT_TRUE (rendered.identicalChannels) << run.name;
        const auto differs = std::mismatch (rendered.voice.begin(), rendered.voice.end(), offline.begin()).first - rendered.voice.begin();
        EXPECT_EQ (rendered.voice, offline) << run.name << ": from " << differs / rate << " s";
    }
}

TEST (KeyMidi, BadMidiLeavesNoVoiceStuck)
{
    // A held sung note with both voices on; after each way of letting go, both voices fall silent.
    const auto melody = am::sineMelody ({ { 60, 0.1, 4.0 } }, rate, 4.1);
    auto voiceLevel = [&] (const Signal& voice, double from, double to)
    { return am::rmsWindows (voice.data() + (int) (from * rate), (int) ((to - from) * rate), (int) ((to - from) * rate))[0]; };

    struct Case
    {
        const char* name;
        std::function<void (juce::MidiBuffer&, int at)> letGo; // from `at` on
        bool hostReset;
    };
    const Case cases[] = {
        { "note-offs on every channel, more than there were note-ons", [] (juce::MidiBuffer& t, int at) {
              for (int channel = 1; channel <= 16; ++channel)
                  for (const auto note : { 64, 67, 71 })
                      t.addEvent (juce::MidiMessage::noteOff (channel, note), at);
          }, false },
        { "all notes off", [] (juce::MidiBuffer& t, int at) { t.addEvent (juce::MidiMessage::allNotesOff (9), at); }, false },
        { "a transport stop", [] (juce::MidiBuffer&, int) {}, true },
    };

    for (const auto& c : cases)
    {
        // Three keys on every channel, a flood of 400 note-ons in one block, the last on its last sample.
        juce::MidiBuffer track;
        const auto pressed = (int) (0.5 * rate) / 512 * 512;
        for (int e = 0; e < 400; ++e)
            track.addEvent (juce::MidiMessage::noteOn (e % 16 + 1, (int[]) { 64, 67, 71 }[e % 3], (juce::uint8) 100),
                            pressed + (e * 511) / 399);
        const auto released = (int) (2.0 * rate);
        c.letGo (track, released);

        KeyHarness h;
        h.set (harmonyID, 1.0f);
        h.prepare (rate, 512);
        const auto latency = h.latency();
        auto out = runInBlocks (h.processor, { melody, melody }, { 512 }, track).front();
        if (c.hostReset)
        {
            // The host stops at 2 s and starts again: the notes held before are let go.
            KeyHarness again;
            again.set (harmonyID, 1.0f);
            again.prepare (rate, 512);
            const Signal first (melody.begin(), melody.begin() + released);
            auto before = runInBlocks (again.processor, { first, first }, { 512 }, track).front();
            again.processor.reset();
            const Signal rest (melody.begin() + released, melody.end());
            const auto after = runInBlocks (again.processor, { rest, rest }, { 512 }).front();
            before.insert (before.end(), after.begin(), after.end());
            out = before;
        }
        const Signal voices (out.begin() + latency, out.end());

        const auto held = voiceLevel (voices, 1.0, 1.9), afterwards = voiceLevel (voices, 2.3, 3.9);
        EXPECT_GT (held, 0.05) << c.name;
        EXPECT_LT (20.0 * std::log10 (afterwards / held + 1e-12), -60.0) << c.name;
        for (const auto sample : out)
            ASSERT_TRUE (std::isfinite (sample)) << c.name;
    }
}

TEST (KeyMidi, ThreeAndFourKeysBringTheThirdAndFourthVoiceIn)
{
    // Four keys over a held A3: from low to high the low voice, voice 3 (a step below), voice 4 (a
    // step above) and the high voice, each alone on its key, and led to the next chord's.
    const std::vector<am::Note> held = { { 57, 0.2, 2.4 } };
    const auto melody = am::sineMelody (held, rate, 2.5);
    const std::vector<Chord> chords = { { 0.3, { 45, 52, 64, 69 } }, { 1.3021, { 47, 53, 62, 67 } } };
    const auto track = playChords (chords, 2.3);
    const juce::String* volumes[] = { &loVolID, &hiVolID, &v3VolID, &v4VolID };

    for (int v = 0; v < 4; ++v)
    {
        KeyHarness h;
        h.set (harmonyID, 1.0f);
        h.set (v3StepID, 6.0f);  // 3rd below
        h.set (v4StepID, 10.0f); // 3rd above
        centreEveryVoice (h.processor.apvts);
        for (int other = 0; other < 4; ++other)
            if (other != v)
                h.set (*volumes[other], -60.0f);
        h.processor.setNonRealtime (true);
        h.prepare (rate, 512);
        const auto out = runInBlocks (h.processor, { melody, melody }, { 512 }, track);
        const Signal voice (out[0].begin() + h.latency(), out[0].end());
        const int place = v == 0 ? 0 : v == 1 ? 3 : v == 2 ? 1 : 2; // its key, from the chord's lowest
        const std::vector<am::Note> spans = { { 57, 0.3, 1.3021 }, { 57, 1.3021, 2.3 } };
        const std::vector<int> expected = { chords[0].notes[(size_t) place], chords[1].notes[(size_t) place] };
        const auto heard = am::framesInTune (voice, spans, expected, rate);
        EXPECT_TRUE (heard.atLeast (0.99, 150)) << "voice " << v << ": " << heard.right << " of " << heard.frames;
    }
}

namespace
{
// The high voice's key moved over a held sine through `shifts` (semitones above it), KeyVoices
// alone in blocks cut where the key moves, each change `heldSeconds` after the last, the first
// from 0.8 s on at `place` samples after a multiple of the chunk: ms from each change to where it
// is heard, by old and new shift, and the blocks whose voice output was not ready. With `sungAfter`
// the sung note moves there at the first change, and the shifts after it count from it.
struct HeldChanges
{
    std::array<std::array<double, 13>, 13> landings {};
    int underruns = 0;
};

// Where the i-th change (from 1) comes: `place` samples after a multiple of the chunk.
int heldChangeAt (size_t i, double sampleRate, int place, double heldSeconds)
{
    return (int) ((0.8 + heldSeconds * (double) (i - 1)) * sampleRate) / KeyVoices::chunkSamples * KeyVoices::chunkSamples + place;
}

HeldChanges heldChangesAbove (int sung, double sampleRate, int place, const std::vector<int>& shifts, double heldSeconds,
                              int sungAfter = -1)
{
    if (sungAfter < 0)
        sungAfter = sung;
    KeyVoices::Harmony harmony;
    harmony.source = KeyVoices::Source::midiNotes;
    harmony.heldNotes = { sung - 5, sung + shifts.front(), KeyVoices::noNote, KeyVoices::noNote };
    const int block = 512;
    KeyVoices voices;
    voices.prepare (sampleRate, 1, block, harmony);
    const auto latency = voices.getLatencySamples();
    auto changeAt = [&] (size_t i) { return heldChangeAt (i, sampleRate, place, heldSeconds); };
    const auto length = changeAt (shifts.size()) + latency + block;
    const auto seconds = (double) length / sampleRate;
    const auto firstChange = (double) changeAt (1) / sampleRate;
    const auto input = am::sineMelody ({ { sung, 0.2, firstChange }, { sungAfter, firstChange, seconds } }, sampleRate, seconds);
    std::array<std::vector<float>, KeyVoices::numVoices> out;
    for (auto& o : out)
        o.assign ((size_t) length, 0.0f);
    size_t next = 1;
    for (int at = 0; at < length;)
    {
        if (next < shifts.size() && at == changeAt (next))
            harmony.heldNotes[1] = sungAfter + shifts[next++];
        const auto n = std::min ({ at + block, next < shifts.size() ? changeAt (next) : length, length }) - at;
        processMonoKeyVoices (voices, input.data(), out, (size_t) at, n, harmony);
        at += n;
    }
    const std::vector<float> voice (out[1].begin() + latency, out[1].end());

    HeldChanges result;
    result.underruns = voices.getUnderruns();
    for (size_t i = 1; i < shifts.size(); ++i)
    {
        const auto from = shifts[i - 1], to = shifts[i];
        result.landings[(size_t) from][(size_t) to] = landingMs (voice, changeAt (i), (i == 1 ? sung : sungAfter) + from, sungAfter + to, sampleRate);
    }
    return result;
}

// The key change that comes with a sung note's (sung to sungAfter) made exactly at its sample: the
// melody through one stretcher held at each shift (the high voice's options, each trimmed by its own
// start delay), the old shift's output spliced to the new one's with the voices' fade centred on
// the change. Where the measure puts that change is how far a stretcher alone moves it.
HeldChanges splicedChangesAbove (int sung, int sungAfter, double sampleRate, int place)
{
    const auto change = heldChangeAt (1, sampleRate, place, 0.4);
    const auto length = change + (int) (0.4 * sampleRate);
    const auto input = am::sineMelody ({ { sung, 0.2, change / sampleRate }, { sungAfter, change / sampleRate, length / sampleRate } },
                                       sampleRate, length / sampleRate);
    std::array<std::vector<float>, 13> shifted;
    for (int shift = 1; shift <= 12; ++shift)
    {
        RubberBand::RubberBandStretcher stretcher ((size_t) sampleRate, 1, KeyVoices::stretcherOptions (1), 1.0,
                                                   std::exp2 (shift / 12.0));
        const auto pad = (int) stretcher.getPreferredStartPad();
        auto in = std::vector<float> ((size_t) pad, 0.0f);
        in.insert (in.end(), input.begin(), input.end());
        in.resize (in.size() + (size_t) sampleRate / 2, 0.0f);
        auto& out = shifted[(size_t) shift];
        std::vector<float> got (4096);
        for (size_t at = 0; at < in.size(); at += KeyVoices::chunkSamples)
        {
            const float* chunk[] = { in.data() + at };
            stretcher.process (chunk, (size_t) std::min<size_t> (KeyVoices::chunkSamples, in.size() - at), false);
            float* into[] = { got.data() };
            while (stretcher.available() > 0)
            {
                const auto n = stretcher.retrieve (into, std::min (got.size(), (size_t) stretcher.available()));
                out.insert (out.end(), got.begin(), got.begin() + (long) n);
            }
        }
        out.erase (out.begin(), out.begin() + (long) stretcher.getStartDelay());
        out.resize ((size_t) length);
    }

    HeldChanges result;
    const auto fade = (int) std::lround (KeyVoices::offsetFadeSeconds * sampleRate);
    std::vector<float> voice ((size_t) length);
    for (int from = 1; from <= 12; ++from)
        for (int to = 1; to <= 12; ++to)
            if (to != from)
            {
                for (int i = 0; i < length; ++i)
                {
                    const auto x = std::clamp ((float) (i - change + fade / 2) / (float) fade, 0.0f, 1.0f);
                    voice[(size_t) i] = (1.0f - x) * shifted[(size_t) from][(size_t) i] + x * shifted[(size_t) to][(size_t) i];
                }
                result.landings[(size_t) from][(size_t) to] = landingMs (voice, change, sung + from, sungAfter + to, sampleRate);
            }
    return result;
}

// The ordered pair of two different shifts +1 ... +12 that job number `job` takes, 132 to a round.
std::pair<int, int> pairOf (size_t job)
{
    const auto pair = (int) (job % 132), from = pair / 11 + 1;
    return { from, pair % 11 + 1 + (pair % 11 + 1 >= from ? 1 : 0) };
}

// Every ordered pair of the shifts +1 ... +12 once, one after the other: an Euler circuit (Hierholzer).
std::vector<int> everyPairOnce()
{
    std::vector<int> circuit, stack { 1 };
    std::array<int, 13> nextTo {};
    nextTo.fill (1);
    while (! stack.empty())
    {
        auto& next = nextTo[(size_t) stack.back()];
        if (next == stack.back())
            ++next;
        if (next > 12)
        {
            circuit.push_back (stack.back());
            stack.pop_back();
        }
        else
            stack.push_back (next++);
    }
    std::reverse (circuit.begin(), circuit.end());
    return circuit;
}

// Runs the jobs on seven threads.
void onThreads (size_t jobs, const std::function<void (size_t)>& job)
{
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> workers;
    for (int w = 0; w < 7; ++w)
        workers.emplace_back ([&]
                              {
                                  for (auto i = next++; i < jobs; i = next++)
                                      job (i);
                              });
    for (auto& w : workers)
        w.join();
}

struct SweepCase
{
    int sung;
    double rate;
};

// Per sung note and rate, over both places: the earliest and latest landing, how many lie outside
// 10 ms, and the median by old shift.
int printSweep (const char* how, const std::vector<SweepCase>& cases, const std::vector<HeldChanges>& runs)
{
    int outside = 0, all = 0;
    for (size_t c = 0; c < cases.size(); ++c)
    {
        double earliest = 0.0, latest = 0.0;
        int out = 0, underruns = 0;
        std::array<std::vector<double>, 13> byOld;
        for (size_t r = 2 * c; r < 2 * c + 2; ++r)
        {
            underruns += runs[r].underruns;
            for (int from = 1; from <= 12; ++from)
                for (int to = 1; to <= 12; ++to)
                    if (to != from)
                    {
                        const auto ms = runs[r].landings[(size_t) from][(size_t) to];
                        earliest = std::min (earliest, ms);
                        latest = std::max (latest, ms);
                        if (std::abs (ms) > 10.0)
                        {
                            ++out;
                            std::printf ("%s: sung %d, %.1f kHz, place %d: +%d to +%d heard %+.1f ms from it\n", how, cases[c].sung,
                                         cases[c].rate / 1000.0, (int) (r % 2), from, to, ms);
                        }
                        byOld[(size_t) from].push_back (ms);
                    }
        }
        std::printf ("%s: sung %d, %.1f kHz: %+.1f to %+.1f ms, %d of 264 outside 10 ms, %d underruns; median by old shift:", how,
                     cases[c].sung, cases[c].rate / 1000.0, earliest, latest, out, underruns);
        for (int from = 1; from <= 12; ++from)
        {
            auto& m = byOld[(size_t) from];
            std::nth_element (m.begin(), m.begin() + (long) m.size() / 2, m.end());
            std::printf (" %+.1f", m[m.size() / 2]);
        }
        std::printf ("\n");
        outside += out;
        all += 264;
    }
    std::printf ("%s: %d of %d landings outside 10 ms\n", how, outside, all);
    return outside;
}
} // namespace

// The sweep behind the held-note lead above the sung note (docs/engine-measurements.md): every pair
// of the high voice's shifts +1 ... +12, at two places against the chunks, each change with its old
// shift held from the start (as the wide-jump test has it) over the sung notes it was fitted on,
// and all pairs one after the other, 400 ms apart, over E2 ... C6 at 44.1, 48 and 96 kHz. About ten
// minutes on seven threads: run it by name (--gtest_also_run_disabled_tests).
TEST (KeyMidi, DISABLED_EveryHeldChangeAboveTheSungNoteLandsOnItsSample)
{
    const int places[] = { 0, 150 };
    const std::vector<SweepCase> fitted = { { 52, 48000.0 }, { 57, 48000.0 }, { 60, 48000.0 }, { 64, 48000.0 },
                                            { 57, 44100.0 }, { 60, 44100.0 } };
    std::vector<HeldChanges> alone (fitted.size() * 2);
    onThreads (alone.size() * 132, [&] (size_t job)
               {
                   const auto run = job / 132;
                   const auto [from, to] = pairOf (job);
                   const auto& c = fitted[run / 2];
                   const auto one = heldChangesAbove (c.sung, c.rate, places[run % 2], { from, to }, 0.4);
                   alone[run].landings[(size_t) from][(size_t) to] = one.landings[(size_t) from][(size_t) to];
               });
    const auto outsideAlone = printSweep ("from the start", fitted, alone);

    std::vector<SweepCase> wide;
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto sung : { 40, 45, 48, 52, 55, 57, 60, 64, 67, 69, 72, 76, 81, 84 })
            wide.push_back ({ sung, rate });
    const auto circuit = everyPairOnce();
    std::vector<HeldChanges> chained (wide.size() * 2);
    onThreads (chained.size(), [&] (size_t run)
               { chained[run] = heldChangesAbove (wide[run / 2].sung, wide[run / 2].rate, places[run % 2], circuit, 0.4); });
    const auto outsideChained = printSweep ("one after the other", wide, chained);

    EXPECT_EQ (outsideAlone, 0);
    EXPECT_EQ (outsideChained, 0);
    for (const auto& run : chained)
        EXPECT_EQ (run.underruns, 0);
}

// A key moved for the high voice at the sample where the sung note moves (A3 to C4 and to G3): every
// pair of its shifts from the old sung note to the new, at two places against the chunks, is one
// change heard at that sample. Beside each figure, the same change spliced exactly at the sample
// (splicedChangesAbove), measured alike. About two minutes on seven threads: run it by name.
TEST (KeyMidi, DISABLED_EveryKeyChangeAboveThatComesWithASungNoteLandsOnItsSample)
{
    const int sung = 57, places[] = { 0, 150 };
    int outside = 0, splicesOutside = 0, changes = 0;
    for (const int sungAfter : { 60, 55 })
        for (const double sampleRate : { 44100.0, 48000.0 })
        {
            std::vector<HeldChanges> runs (2 * 132), spliced (2);
            onThreads (runs.size() + spliced.size(), [&] (size_t job)
                       {
                           if (job >= runs.size())
                           {
                               spliced[job - runs.size()] = splicedChangesAbove (sung, sungAfter, sampleRate, places[job - runs.size()]);
                               return;
                           }
                           const auto [from, to] = pairOf (job);
                           runs[job] = heldChangesAbove (sung, sampleRate, places[job / 132], { from, to }, 0.4, sungAfter);
                       });
            double earliest = 0.0, latest = 0.0, splicedEarliest = 0.0, splicedLatest = 0.0;
            for (size_t job = 0; job < runs.size(); ++job)
                if (const auto [from, to] = pairOf (job); sung + from != sungAfter + to)
                {
                    const auto ms = runs[job].landings[(size_t) from][(size_t) to];
                    const auto splice = spliced[job / 132].landings[(size_t) from][(size_t) to];
                    earliest = std::min (earliest, ms);
                    latest = std::max (latest, ms);
                    splicedEarliest = std::min (splicedEarliest, splice);
                    splicedLatest = std::max (splicedLatest, splice);
                    ++changes;
                    splicesOutside += std::abs (splice) > 10.0 ? 1 : 0;
                    if (std::abs (ms) > 10.0)
                    {
                        ++outside;
                        std::printf ("sung %d to %d, %.1f kHz, place %d: +%d to +%d heard %+.1f ms from it (spliced %+.1f)\n", sung,
                                     sungAfter, sampleRate / 1000.0, (int) (job / 132), from, to, ms, splice);
                    }
                }
            std::printf ("sung %d to %d, %.1f kHz: %+.1f to %+.1f ms (spliced %+.1f to %+.1f)\n", sung, sungAfter,
                         sampleRate / 1000.0, earliest, latest, splicedEarliest, splicedLatest);
        }
    std::printf ("%d of %d landings outside 10 ms (spliced: %d)\n", outside, changes, splicesOutside);
    EXPECT_EQ (outside, 0);
}
