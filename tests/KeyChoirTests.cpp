// Harlox Key's voices as a choir: where each is placed, its formants moved, humanize's lag and
// wander, and a voice turned off, measured in the aligned output.
#include "AudioMeasure.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
using Signal = std::vector<float>;
namespace am = audiomeasure;

const juce::String* const kPanIDs[] = { &loPanID, &hiPanID, &v3PanID, &v4PanID };
const juce::String* const kFormantIDs[] = { &loFormantID, &hiFormantID, &v3FormantID, &v4FormantID };
// A step for each voice as its choice index: a sixth below, a third above, a fifth below, a second above.
constexpr float kSteps[] = { 4, 1, 4, 9 };

// Harlox Key with one voice alone at its step (the others silent or off), every voice centred.
void soloVoice (KeyHarness& h, int voice)
{
    centreEveryVoice (h.processor.apvts);
    soloKeyVoice (h, voice, kSteps[voice]);
}

double rmsOf (const Signal& s, int from, int length)
{
    return am::rmsWindows (s.data() + from, length, length)[0];
}

double dB (double ratio)
{
    return 20.0 * std::log10 (ratio);
}
} // namespace

// A held A3 as a mono source on a stereo track, each voice alone: at L100 it is absent from the
// right channel (and at R100 from the left), centred it is the same in both to the bit, and moved
// from L to R its power summed over both channels stays within 0.5 dB. On a mono track a voice
// placed anywhere comes out as a centred voice does, to the bit.
TEST (KeyPan, EachVoiceIsPlacedWithConstantPower)
{
    const double rate = 48000.0;
    const auto held = am::sine (am::frequencyOf (57), rate, (int) rate * 2, 0.3f);
    const int from = (int) (1.0 * rate), length = (int) (0.5 * rate);

    for (int v = 0; v < 4; ++v)
    {
        auto render = [&] (float pan, int channels)
        {
            KeyHarness h (channels);
            soloVoice (h, v);
            // The others, at -60 dB, in the same place: nothing of them in the channel it leaves.
            for (const auto* id : kPanIDs)
                h.set (*id, pan);
            h.prepare (rate, 512);
            auto out = h.processSourceInEveryChannel (held, 512, false, {});
            for (auto& channel : out)
                channel.erase (channel.begin(), channel.begin() + h.latency());
            return out;
        };

        const auto centre = render (0.0f, 2);
        EXPECT_EQ (centre[0], centre[1]) << "voice " << v << " centred";
        const auto centrePower = 2.0 * std::pow (rmsOf (centre[0], from, length), 2.0);
        ASSERT_GT (centrePower, 1.0e-4) << "voice " << v;

        for (const float pan : { -100.0f, -70.0f, -30.0f, 30.0f, 70.0f, 100.0f })
        {
            const auto out = render (pan, 2);
            const auto left = rmsOf (out[0], from, length), right = rmsOf (out[1], from, length);
            EXPECT_NEAR (10.0 * std::log10 ((left * left + right * right) / centrePower), 0.0, 0.5)
                << "voice " << v << " at " << pan;
            if (pan == -100.0f)
                EXPECT_LT (dB (right / left), -60.0) << "voice " << v << " at L100";
            if (pan == 100.0f)
                EXPECT_LT (dB (left / right), -60.0) << "voice " << v << " at R100";
        }

        EXPECT_EQ (render (-100.0f, 1)[0], render (0.0f, 1)[0]) << "voice " << v << " on a mono track";
    }
}

// At mix 0 the output is a stereo input delayed by the latency, to the bit, wherever the voices are
// placed: the dry signal keeps its image.
TEST (KeyPan, TheDryKeepsItsImage)
{
    const double rate = 44100.0;
    const auto left = am::noise ((int) rate, 0.5f, 3), right = am::sine (440.0, rate, (int) rate);
    KeyHarness h;
    h.set (mixID, 0.0f);
    h.set (v3StepID, 12.0f);
    for (const auto* id : kPanIDs)
        h.set (*id, 100.0f);
    h.prepare (rate, 256);
    const auto out = h.process ({ left, right }, { 256 });
    const auto latency = h.latency();
    for (int i = latency; i < (int) left.size(); ++i)
    {
        ASSERT_EQ (out[0][(size_t) i], left[(size_t) (i - latency)]) << i;
        ASSERT_EQ (out[1][(size_t) i], right[(size_t) (i - latency)]) << i;
    }
}

// A voice is sung from the input's mono mix: a source on one side of a stereo track gives each voice
// where its pan places it, at the level of half the source, and the same voices from either side.
TEST (KeyPan, ASourceOnOneSideGivesVoicesWhereTheirPansPlaceThem)
{
    const double rate = 48000.0;
    const auto held = am::sine (am::frequencyOf (57), rate, (int) rate * 2, 0.3f);
    const Signal silence (held.size(), 0.0f);
    const int from = (int) (1.0 * rate), length = (int) (0.5 * rate);

    for (int v = 0; v < 4; ++v)
    {
        auto render = [&] (const Signal& left, const Signal& right, float pan)
        {
            KeyHarness h;
            soloVoice (h, v);
            for (const auto* id : kPanIDs)
                h.set (*id, pan);
            h.prepare (rate, 512);
            return h.process ({ left, right }, { 512 });
        };

        const auto fromRight = render (silence, held, -100.0f);
        const auto bothSides = render (held, held, -100.0f);
        const auto heard = rmsOf (fromRight[0], from, length);
        EXPECT_LT (dB (rmsOf (fromRight[1], from, length) / heard), -60.0) << "voice " << v;
        EXPECT_NEAR (dB (heard / rmsOf (bothSides[0], from, length)), -6.02, 0.5) << "voice " << v;

        EXPECT_EQ (render (held, silence, 0.0f), render (silence, held, 0.0f)) << "voice " << v;
    }
}

// All four voices at once, every one centred, on a mono source on a stereo track: identical channels.
TEST (KeyPan, FourCentredVoicesGiveIdenticalChannels)
{
    const double rate = 48000.0;
    const auto melody = am::sineMelody ({ { 57, 0.2, 0.8 }, { 60, 0.8, 1.4 }, { 64, 1.4, 2.0 } }, rate, 2.4);
    KeyHarness h;
    centreEveryVoice (h.processor.apvts);
    h.set (v3StepID, 12.0f);
    h.set (v4StepID, 3.0f);
    h.set (humanizeID, 60.0f);
    h.set (v3FormantID, 4.0f);
    h.prepare (rate, 480);
    const auto out = h.processSourceInEveryChannel (melody, 480, false, {});
    EXPECT_EQ (out[0], out[1]);
    EXPECT_GT (am::peak (out[0].data(), (int) out[0].size()), 0.1f);
}

namespace
{
// A vowel held without vibrato (formants at 700 and 1200 Hz); where a voice's spectral envelope
// lies (the centroid of its harmonics' power from 200 Hz to 2.5 kHz, on a scale of semitones), and
// the frequency of its strongest partial.
Signal steadyVowel (double fundamental, double rate, int length)
{
    Signal samples ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        double x = 0.0;
        for (int k = 1; k * fundamental < 5000.0; ++k)
        {
            const auto f = k * fundamental;
            const auto envelope = std::exp (-std::pow ((f - 700.0) / 250.0, 2.0)) + 0.5 * std::exp (-std::pow ((f - 1200.0) / 300.0, 2.0));
            x += (0.02 + envelope) * std::sin (2.0 * M_PI * f * i / rate);
        }
        samples[(size_t) i] = (float) (0.1 * x);
    }
    return samples;
}

struct Envelope
{
    double centroid, strongest;
};

Envelope envelopeOf (const float* samples, int length, double fundamental, double rate)
{
    auto weighted = 0.0, total = 0.0;
    for (int k = 1; k * fundamental < 2500.0; ++k)
        if (k * fundamental >= 200.0)
        {
            const auto power = am::tonePower (samples, length, k * fundamental, rate);
            weighted += power * 12.0 * std::log2 (k * fundamental);
            total += power;
        }
    return { weighted / total, am::peakFrequency (samples, length, rate) };
}
} // namespace

// A vowel held on A2, each voice alone with its formants moved by -4 and +4 semitones: the
// envelope moves by that amount against the same voice at 0 (within 2 semitones), and the voice's
// pitch stays (its strongest harmonic, wherever it lies, is within 1 cent of its note's).
TEST (KeyFormantShift, MovesTheVowelsEnvelopeAndKeepsThePitch)
{
    const double rate = 48000.0;
    const auto sung = 45; // A2: in C major a sixth below is C2, a third above C3, a fifth below D2, a second above B2
    const auto input = steadyVowel (am::frequencyOf (sung), rate, (int) rate * 4);
    const int from = (int) (1.5 * rate), length = 1 << 16;

    for (int v = 0; v < 4; ++v)
    {
        auto render = [&] (float shift, int& voiceNote)
        {
            KeyHarness h (1);
            soloVoice (h, v);
            h.set (*kFormantIDs[v], shift);
            h.prepare (rate, 512);
            const auto out = h.processMono (input, 512);
            voiceNote = h.processor.getVoices().getVoiceNote (v);
            return Signal (out.begin() + h.latency(), out.end());
        };
        int note = 0;
        const auto plain = render (0.0f, note);
        const auto fundamental = am::frequencyOf (note);
        const auto before = envelopeOf (plain.data() + from, length, fundamental, rate);
        for (const float shift : { -4.0f, 4.0f })
        {
            int shiftedNote = 0;
            const auto moved = render (shift, shiftedNote);
            ASSERT_EQ (shiftedNote, note) << "voice " << v;
            const auto after = envelopeOf (moved.data() + from, length, fundamental, rate);
            EXPECT_NEAR (after.centroid - before.centroid, shift, 2.0) << "voice " << v << " at " << note << ", shift " << shift;
            std::printf ("voice %d at %d, formants %+g st: envelope moved %+.2f st, strongest partial %+.3f cents\n", v, note,
                         (double) shift, after.centroid - before.centroid,
                         am::cents (after.strongest / std::round (after.strongest / fundamental), fundamental));
            // The strongest partial lies on a harmonic of the voice's note, in tune.
            const auto harmonic = std::round (after.strongest / fundamental);
            EXPECT_NEAR (am::cents (after.strongest / harmonic, fundamental), 0.0, 1.0) << "voice " << v << ", shift " << shift;
        }
    }
}

namespace
{
// A voice alone, humanize at some amount, on notes that start out of silence; the aligned output.
Signal humanized (int voice, float percent, const Signal& input, double rate, int block, bool paced, int& latency)
{
    KeyHarness h (2);
    soloVoice (h, voice);
    h.set (humanizeID, percent);
    h.prepare (rate, block);
    latency = h.latency();
    const auto out = h.processSourceInEveryChannel (input, block, paced, {});
    EXPECT_EQ (out[0], out[1]);
    return Signal (out[0].begin() + latency, out[0].end());
}

// Where a voice first reaches half its steady level after a note's start (1 ms windows), in samples.
int onsetOf (const Signal& voice, double start, double rate)
{
    const int window = (int) (0.001 * rate);
    const auto steady = rmsOf (voice, (int) ((start + 0.2) * rate), (int) (0.1 * rate));
    for (int at = (int) ((start - 0.02) * rate); at < (int) ((start + 0.1) * rate); at += window / 4)
        if (rmsOf (voice, at, window) > 0.5 * steady)
            return at;
    return -1;
}
} // namespace

// Notes sung out of silence, each voice alone: at humanize 100 % the voice enters its lag later
// than at 0 % (10 to 35 ms, a different lag per voice), plus its wander's delay there (within 1 ms);
// at 50 % half that. The wander is the only other change: the voice's pitch, measured every 50 ms,
// follows the voice's wander curve within 2 cents and never leaves +-16 cents. Rendered again, at a
// host's pace or in other blocks, the output is the same to the bit.
TEST (KeyHumanize, EachVoiceLagsAndWandersWithinBoundsTheSameEveryTime)
{
    const double rate = 48000.0;
    const std::vector<am::Note> notes = { { 57, 0.3, 1.2 }, { 60, 1.6, 2.5 }, { 64, 2.9, 3.8 } };
    const auto input = am::sineMelody (notes, rate, 4.2);
    std::vector<double> lags;

    for (int v = 0; v < 4; ++v)
    {
        int latency = 0;
        const auto plain = humanized (v, 0.0f, input, rate, 512, false, latency);
        const auto full = humanized (v, 100.0f, input, rate, 512, false, latency);
        const auto half = humanized (v, 50.0f, input, rate, 512, false, latency);
        const auto lag = KeyVoices::lagSeconds[(size_t) v];
        EXPECT_GE (lag, 0.010);
        EXPECT_LE (lag, 0.035);
        lags.push_back (lag);

        for (const auto& note : notes)
        {
            const auto at = onsetOf (plain, note.start, rate);
            ASSERT_GE (at, 0) << "voice " << v;
            for (const auto& [amount, out] : { std::pair<double, const Signal*> { 1.0, &full }, { 0.5, &half } })
            {
                const auto expected = amount * (lag * rate + KeyVoices::wanderDelayAt (v, at + latency, rate));
                EXPECT_NEAR (onsetOf (*out, note.start, rate) - at, expected, 0.001 * rate)
                    << "voice " << v << ", humanize " << amount << ", note at " << note.start;
            }
        }

        // The pitch over each note's steady part against the voice's note there (taken from 0 %).
        for (const auto& note : notes)
            for (auto t = note.start + 0.15; t + 0.1 < note.end; t += 0.05)
            {
                const int from = (int) (t * rate), length = (int) (0.1 * rate);
                const auto nominal = am::peakFrequency (plain.data() + from, length, rate);
                const auto heard = am::peakFrequency (full.data() + from, length, rate);
                const auto wander = KeyVoices::wanderAt (v, from + length / 2 + latency, rate);
                EXPECT_NEAR (am::cents (heard, nominal), wander, 2.0) << "voice " << v << " at " << t << " s";
                EXPECT_LE (std::abs (am::cents (heard, nominal)), 16.0) << "voice " << v << " at " << t << " s";
            }

        EXPECT_EQ (full, humanized (v, 100.0f, input, rate, 512, false, latency)) << "voice " << v << ", rendered again";
        // Up to the input's end: past it, the last block is filled out to a whole block of each size.
        const auto paced = humanized (v, 100.0f, input, rate, 64, true, latency);
        const auto compared = (long) input.size() - latency - 512;
        EXPECT_TRUE (std::equal (full.begin(), full.begin() + compared, paced.begin()))
            << "voice " << v << ", paced in blocks of 64, from sample "
            << std::mismatch (full.begin(), full.begin() + compared, paced.begin()).first - full.begin();
    }
    std::sort (lags.begin(), lags.end());
    EXPECT_EQ (std::unique (lags.begin(), lags.end()), lags.end()) << "a lag of its own per voice";
}

// The third voice sings from 1.0 s (its step set with the block there) and stops at 2.0 s: it comes
// in at 1.0 s in the aligned output (half its level within 10 ms), and once it has faded out its
// stretchers stop and the output is the one without it, to the bit.
TEST (KeyVoiceOff, AVoiceTurnedOnAndOffLandsThereAndLeavesNothing)
{
    const double rate = 48000.0;
    const int block = 480;
    const auto held = am::sine (am::frequencyOf (57), rate, (int) rate * 3, 0.3f);
    auto render = [&] (const std::vector<HostStep>& steps, bool& runningAtEnd)
    {
        KeyHarness h;
        centreEveryVoice (h.processor.apvts);
        h.set (loVolID, -60.0f);
        h.set (hiVolID, -60.0f);
        h.prepare (rate, block);
        auto input = held;
        input.resize (input.size() + (size_t) h.latency() + (size_t) block, 0.0f);
        auto out = h.processSourceInEveryChannel (input, block, false, steps).front();
        h.processor.getVoicesWorker().waitUntilIdle();
        runningAtEnd = h.processor.getVoices().isRunning (2);
        return Signal (out.begin() + h.latency(), out.begin() + h.latency() + (long) held.size());
    };
    const auto at = [&] (double seconds) { return (int) std::lround (seconds * rate) / block; };

    bool running = true;
    const auto without = render ({}, running);
    EXPECT_FALSE (running);
    const auto with = render ({ { at (1.0), &v3StepID, 12.0f }, { at (2.0), &v3StepID, 0.0f } }, running);
    EXPECT_FALSE (running) << "an Off voice's stretchers stop";

    Signal voice (with.size());
    for (size_t i = 0; i < with.size(); ++i)
        voice[i] = with[i] - without[i];
    const auto steady = rmsOf (voice, (int) (1.4 * rate), (int) (0.2 * rate));
    ASSERT_GT (steady, 0.05);
    int reached = -1;
    for (int i = (int) (0.9 * rate); i < (int) (1.1 * rate) && reached < 0; i += 24)
        if (rmsOf (voice, i, (int) (0.002 * rate)) > 0.5 * steady)
            reached = i;
    EXPECT_NEAR (reached / rate, 1.0, 0.01);

    const auto gone = (int) ((2.0 + 2.0 * KeyVoices::offsetFadeSeconds) * rate);
    for (size_t i = (size_t) gone; i < with.size(); ++i)
        ASSERT_EQ (with[i], without[i]) << "sample " << i;
}
