#include "AudioMeasure.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace am = audiomeasure;

// A voice's steady level must not depend on where its stretchers start against the input: those an
// interval change builds, and those that take a tone after silence. Levels are RMS over a second or
// more of a steady tone, so their spread is the stretchers' doing.

namespace
{
constexpr double rate = 48000.0; // unless a test says otherwise
constexpr int p5 = 6, m3 = 3, p8 = 11;

struct Tone
{
    const char* name;
    std::function<std::vector<float> (int numSamples, double sampleRate)> make;
};

const Tone kTones[] = {
    { "sine", [] (int n, double sampleRate) { return am::sine (220.0, sampleRate, n); } },
    { "sawtooth", [] (int n, double sampleRate) { return am::sawtooth (220.0, sampleRate, n); } },
    { "vowel", [] (int n, double sampleRate) { return am::vowel (220.0, sampleRate, n); } },
};

double decibels (double rms)
{
    return 20.0 * std::log10 (std::max (rms, 1.0e-9));
}

// Rendered offline; mix 100, the other voice at -60 dB: the output is essentially one voice.
ProcessorHarness::Signal oneVoice (bool low, int interval, const std::vector<ProcessorHarness::Step>& steps,
                                   const ProcessorHarness::Signal& input, int& latency, double sampleRate = rate)
{
    ProcessorHarness h (1);
    h.set (low ? loIntervalID : hiIntervalID, (float) interval);
    h.set (low ? hiVolID : loVolID, -60.0f);
    h.processor.setNonRealtime (true); // the worker's timing stays out of it
    h.prepare (sampleRate, 512);
    latency = h.latency();
    return h.processSourceInEveryChannel (input, 512, false, steps).front();
}
// How far a held voice is from its expected pitch, in cents, at 48 kHz. The strongest peak of a
// sawtooth's voice may be one of its harmonics.
double centsOff (const float* samples, int numSamples, double expected)
{
    const auto measured = am::peakFrequency (samples, numSamples, rate);
    const auto harmonic = std::max (1.0, std::round (measured / expected));
    return am::cents (measured, harmonic * expected);
}
} // namespace

TEST (StartLevel, AfterAnIntervalChangeTheNewVoiceHasOneLevel)
{
    // Each voice in turn toggles between a fifth and a major third at irregular moments.
    const int gaps[] = { 90, 97, 101, 94, 99, 92, 103, 96, 91, 98, 102, 95 };

    for (const double sampleRate : { 44100.0, 48000.0 })
    {
        for (const bool low : { false, true })
        {
            int total = 40;
            std::vector<ProcessorHarness::Step> steps;
            std::vector<std::pair<int, int>> segments; // start block, interval
            for (size_t i = 0; i < std::size (gaps); ++i)
            {
                const auto interval = i % 2 == 0 ? m3 : p5;
                steps.push_back ({ total, low ? &loIntervalID : &hiIntervalID, (float) interval });
                segments.push_back ({ total, interval });
                total += gaps[i];
            }

            for (const auto& tone : kTones)
            {
                const auto input = tone.make ((total + 20) * 512, sampleRate);
                int latency = 0;
                const auto out = oneVoice (low, p5, steps, input, latency, sampleRate);

                for (const auto interval : { m3, p5 })
                {
                    double lowest = 1.0e9, highest = -1.0e9;
                    for (size_t s = 0; s + 1 < segments.size(); ++s)
                    {
                        if (segments[s].second != interval)
                            continue;
                        const auto from = segments[s].first * 512 + latency + (int) (0.3 * sampleRate);
                        const auto to = segments[s + 1].first * 512 + latency;
                        const auto level = decibels (am::rmsWindows (out.data() + from, to - from, to - from).front());
                        lowest = std::min (lowest, level);
                        highest = std::max (highest, level);
                    }
                    EXPECT_LE (highest - lowest, 1.0) << sampleRate << " Hz, " << tone.name << (low ? ", low " : ", high ")
                                                      << (interval == p5 ? "P5: " : "M3: ") << lowest << " ... " << highest << " dBFS";
                }
            }
        }
    }
}

TEST (StartLevel, AHeldNoteKeepsItsPitchAfterAnIntervalChange)
{
    // The stretchers of the new interval start with crisp transients, which would keep resetting
    // the phases of a held note and detune it, had they not gone back to smooth ones in time.
    for (const auto& tone : { kTones[0], kTones[1] })
    {
        const auto input = tone.make ((int) (4 * rate), rate);
        for (const bool low : { true, false })
        {
            int latency = 0;
            const std::vector<ProcessorHarness::Step> steps { { 40, low ? &loIntervalID : &hiIntervalID,
                                                               (float) (low ? p8 : p5) } };
            const auto out = oneVoice (low, m3, steps, input, latency);
            const auto expected = 220.0 * std::exp2 (low ? -1.0 : 7.0 / 12.0);
            double worst = 0.0;
            const int window = (int) (0.1 * rate);
            for (int at = 40 * 512 + latency + (int) (0.5 * rate); at + window <= (int) out.size() - 4096; at += window / 2)
            {
                worst = std::max (worst, std::abs (centsOff (out.data() + at, window, expected)));
            }
            EXPECT_LE (worst, 1.0) << tone.name << (low ? ", low P8" : ", high P5");
        }
    }
}

TEST (StartLevel, AToneAfterSilenceComesOutAtOneLevelWhereverItStarts)
{
    // The same 3 s tone from the start of playback, a few samples to a whole frame period later.
    // The low voice's octave keeps one level; the fifth's output hops still vary with where the tone
    // falls, which leaves its sine and sawtooth a spread (10.3 and 6.1 dB for the sines before).
    struct Case
    {
        size_t tone;
        bool low;
        double spreadDb;
    };
    const Case cases[] = { { 0, true, 0.5 }, { 1, true, 0.5 }, { 2, true, 0.5 },
                           { 0, false, 3.6 }, { 1, false, 1.5 }, { 2, false, 0.5 } };
    const int offsets[] = { 0, 17, 32, 64, 100, 128, 187, 256, 441, 512 };

    for (const auto& c : cases)
    {
        const auto& tone = kTones[c.tone];
        const auto toneSamples = tone.make ((int) (3 * rate), rate);
        const auto expected = 220.0 * std::exp2 (c.low ? -1.0 : 7.0 / 12.0);
        double lowest = 1.0e9, highest = -1.0e9, worstCents = 0.0;
        for (const auto offset : offsets)
        {
            std::vector<float> input ((size_t) offset, 0.0f);
            input.insert (input.end(), toneSamples.begin(), toneSamples.end());
            input.resize (input.size() + (size_t) rate, 0.0f);
            int latency = 0;
            const auto out = oneVoice (c.low, c.low ? p8 : p5, {}, input, latency);
            const auto from = offset + latency + (int) rate, to = offset + latency + (int) (3 * rate);
            const auto level = decibels (am::rmsWindows (out.data() + from, to - from, to - from).front());
            lowest = std::min (lowest, level);
            highest = std::max (highest, level);
            if (c.tone < 2)
            {
                worstCents = std::max (worstCents, std::abs (centsOff (out.data() + from, (int) rate, expected)));
            }
        }
        const auto where = ::testing::Message() << tone.name << (c.low ? ", low P8" : ", high P5");
        EXPECT_LE (highest - lowest, c.spreadDb) << where << ": " << lowest << " ... " << highest << " dBFS";
        EXPECT_LE (worstCents, 1.0) << where;
    }
}
