#include "PitchTracker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace
{
// The rate the pitch is analysed at: well above the highest note's fundamental, and low enough that
// two periods of the lowest fit a transform of 256 points.
constexpr double analysisRate = 8000.0;
// YIN's threshold on its normalised difference: a clearly pitched analysis dips below it.
constexpr double yinThreshold = 0.15;
constexpr double silenceRms = 0.0056; // -45 dBFS
// How far from the held note the pitch must be, in semitones, to count as another note: beyond a
// vibrato of +-50 cents.
constexpr double leaveHeldNote = 0.6;
// How far the pitch may move during a run of analyses that makes a new note: vibrato moves it less
// (at most 0.21 semitones over the 15 ms of a run at 5.5 Hz and +-40 cents), a slide between notes more.
constexpr double maxRunSpread = 0.3;
constexpr int hopsToChange = 5;
constexpr double maxSlideSeconds = 0.1;
constexpr double maxAttackSeconds = 0.15;
} // namespace

PitchTracker::PitchTracker (double rate)
    : sampleRate (rate),
      decimation (juce::jmax (1, (int) std::lround (rate / analysisRate))),
      fft (orderFor (rate))
{
    if (! (rate >= 8000.0 && rate <= 384000.0))
        throw std::invalid_argument ("sample rate outside 8 ... 384 kHz");

    const auto analysed = rate / decimation;
    window = fft.getSize();
    hop = juce::jmax (1, (int) std::lround (0.005 * analysed));
    hopSamples = hop * decimation;
    windowSamples = window * decimation;
    minPeriod = juce::jmax (2, (int) std::floor (analysed / maxFrequency));
    slideLag = (int) std::lround (0.65 * windowSamples);
    levelSpan = juce::jlimit (hop, window, (int) std::lround (0.02 * analysed));

    // Two Butterworth sections: a fourth-order low-pass against aliasing at the analysis rate.
    const auto cutoff = 0.4 * analysed;
    antiAlias[0].coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, cutoff, 0.5412f);
    antiAlias[1].coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, cutoff, 1.3066f);

    buffer.assign ((size_t) window, 0.0f);
    packed.assign ((size_t) window, {});
    spectra.assign ((size_t) window, {});
    correlation.assign ((size_t) (2 * window), 0.0f);
    difference.assign ((size_t) (window / 2), 0.0f);
    raw.assign ((size_t) (window / 2), 0.0f);
    reset();
}

PitchTracker::~PitchTracker() = default;

int PitchTracker::orderFor (double rate) noexcept
{
    // YIN looks for periods up to half its window: the lowest note's must fit.
    const auto analysed = rate / juce::jmax (1, (int) std::lround (rate / analysisRate));
    int order = 1;
    while ((1 << order) < (int) std::ceil (2.0 * analysed / minFrequency))
        ++order;
    return order;
}

void PitchTracker::reset() noexcept
{
    for (auto& filter : antiAlias)
        filter.reset();
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    filled = 0;
    phase = 0;
    position = 0;
    note = candidate = noNote;
    hearing = false;
    candidateHops = 0;
    runStart = 0;
    recent.fill ({ unanalysed, std::numeric_limits<double>::quiet_NaN(), 0.0 });
    recentWrite = 0;
    pendingFifo.reset();
}

void PitchTracker::process (const float* input, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        auto x = std::isfinite (input[i]) ? input[i] : 0.0f;
        x = antiAlias[1].processSample (antiAlias[0].processSample (juce::jlimit (-4.0f, 4.0f, x)));
        ++position;
        if (++phase < decimation)
            continue;
        phase = 0;

        buffer[(size_t) (window - hop + filled)] = x;
        if (++filled == hop)
        {
            analyseHop();
            filled = 0;
            std::copy (buffer.begin() + hop, buffer.end(), buffer.begin());
        }
    }
}

double PitchTracker::detect() noexcept
{
    // YIN (de Cheveigne and Kawahara): the difference of the window's first half against itself
    // shifted by each lag, with the cross term from the spectra of the window and of its first half;
    // cumulative-mean normalised; the first dip under the threshold, refined between lags.
    const auto half = window / 2;
    double first = 0.0, second = 0.0; // the two halves' energies
    for (int j = 0; j < half; ++j)
    {
        first += (double) buffer[(size_t) j] * buffer[(size_t) j];
        second += (double) buffer[(size_t) (j + half)] * buffer[(size_t) (j + half)];
    }
    if (std::sqrt ((first + second) / window) < silenceRms)
        return 0.0;

    // The window and its first half as one complex signal: one transform gives both spectra.
    for (int j = 0; j < window; ++j)
        packed[(size_t) j] = { buffer[(size_t) j], j < half ? buffer[(size_t) j] : 0.0f };
    fft.perform (packed.data(), spectra.data(), false);
    for (int k = 0; k <= half; ++k)
    {
        const auto a = spectra[(size_t) k], b = std::conj (spectra[(size_t) ((window - k) % window)]);
        const auto signal = 0.5f * (a + b);
        const auto kernel = juce::dsp::Complex<float> (0.0f, -0.5f) * (a - b);
        const auto product = signal * std::conj (kernel); // the correlation of the two
        correlation[(size_t) (2 * k)] = product.real();
        correlation[(size_t) (2 * k + 1)] = product.imag();
    }
    fft.performRealOnlyInverseTransform (correlation.data());

    double shifted = first, runningSum = 0.0;
    difference[0] = 1.0f;
    for (int tau = 1; tau < half; ++tau)
    {
        shifted += (double) buffer[(size_t) (tau + half - 1)] * buffer[(size_t) (tau + half - 1)]
                 - (double) buffer[(size_t) (tau - 1)] * buffer[(size_t) (tau - 1)];
        const auto d = std::max (0.0, first + shifted - 2.0 * correlation[(size_t) tau]);
        runningSum += d;
        raw[(size_t) tau] = (float) d;
        difference[(size_t) tau] = runningSum > 0.0 ? (float) (d * tau / runningSum) : 1.0f;
    }
    std::optional<int> dip; // the lag at the bottom of the first dip under the threshold
    for (int tau = minPeriod; tau < half - 1; ++tau)
    {
        if (difference[(size_t) tau] < yinThreshold)
        {
            while (tau + 1 < half - 1 && difference[(size_t) tau + 1] < difference[(size_t) tau])
                ++tau;
            dip = tau;
            break;
        }
    }
    if (! dip)
        return 0.0;

    // Refined on the raw difference: the normalised one's minimum is biased.
    const auto found = *dip;
    const auto a = (double) raw[(size_t) found - 1], b = (double) raw[(size_t) found],
               c = (double) raw[(size_t) found + 1];
    const auto curvature = a - 2.0 * b + c;
    const auto offset = curvature > 0.0 ? juce::jlimit (-0.5, 0.5, 0.5 * (a - c) / curvature) : 0.0;
    return sampleRate / decimation / (found + offset);
}

void PitchTracker::analyseHop() noexcept
{
    const auto frequency = detect();
    const bool pitched = frequency >= minFrequency && frequency <= maxFrequency;
    const auto semitones = pitched ? 69.0 + 12.0 * std::log2 (frequency / 440.0) : std::numeric_limits<double>::quiet_NaN();

    double level = 0.0; // of the newest 20 ms: more than a period of the lowest note
    for (int j = window - levelSpan; j < window; ++j)
        level += (double) buffer[(size_t) j] * buffer[(size_t) j];
    level = std::sqrt (level / levelSpan);

    recent[(size_t) recentWrite] = { position, semitones, level };
    recentWrite = (recentWrite + 1) % (int) recent.size();

    hearing = pitched && note != noNote && std::abs (semitones - note) < leaveHeldNote;
    if (! pitched)
        return; // silence, breath, a consonant: the held note holds, and so does a candidate's count

    if (hearing)
    {
        candidate = noNote; // still on the held note (vibrato): a run towards another starts again
        return;
    }

    // A run of frames near one other semitone, steady enough not to be the middle of a slide.
    const auto nearest = (int) std::lround (semitones);
    if (nearest != candidate || std::max (runHigh, semitones) - std::min (runLow, semitones) > maxRunSpread)
    {
        candidate = nearest;
        candidateHops = 0;
        runLow = runHigh = semitones;
        runLevel = 0.0;
        runStart = position;
    }
    runLow = std::min (runLow, semitones);
    runHigh = std::max (runHigh, semitones);
    runLevel = std::max (runLevel, level);

    if (++candidateHops < hopsToChange)
        return;

    const auto start = startOf (candidate);
    note = candidate;
    hearing = true;
    candidate = noNote;
    candidateHops = 0;
    const auto scope = pendingFifo.write (1); // a full queue drops the note
    if (scope.blockSize1 > 0)
        pending[(size_t) scope.startIndex1] = { note, start, position };
}

std::int64_t PitchTracker::startOf (int newNote) const noexcept
{
    // Sliding in from the held note, a note begins where the pitch crosses halfway to it. Vibrato and
    // the detector's own wobble can touch that line more than once, so the crossing is where it best
    // splits the analyses of the last 100 ms into the held note's side
    // before and the new note's after. An analysis shows a pitch late by the part of its window that
    // must hold it. After a rest or a consonant, or for the first note, the note begins where its run
    // began, less a window.
    if (note != noNote)
    {
        const auto halfway = 0.5 * (note + newNote);
        const auto oldest = runStart - (std::int64_t) (maxSlideSeconds * sampleRate);
        const auto size = (int) recent.size();

        // The pitched analyses of that time, oldest first; an unpitched one in a slide (the detector
        // can lose a low voice while it moves) leaves the split in the gap.
        std::array<const Frame*, std::tuple_size_v<decltype (recent)>> frames {};
        int count = 0;
        for (int back = size; back >= 1; --back)
        {
            const auto& frame = recent[(size_t) ((recentWrite - back + size) % size)];
            if (frame.position >= oldest && ! std::isnan (frame.semitones))
                frames[(size_t) count++] = &frame;
        }
        auto at = [&] (int i) -> const Frame& { return *frames[(size_t) i]; };
        auto onNewSide = [&] (int i) { return (at (i).semitones > halfway) == (newNote > note); };

        // Splitting before analysis k: the new-side ones before it and the held-side ones from it on are wrong.
        int wrong = 0;
        for (int i = 0; i < count; ++i)
            wrong += onNewSide (i) ? 0 : 1;
        int best = wrong, firstBest = 0, lastBest = 0;
        for (int k = 1; k <= count; ++k)
        {
            wrong += onNewSide (k - 1) ? 1 : -1;
            if (wrong < best)
                best = wrong, firstBest = lastBest = k;
            else if (wrong == best)
                lastBest = k;
        }
        if (firstBest > 0 && firstBest < count)
        {
            // Between analyses k - 1 and k, where a straight line between their pitches crosses
            // halfway; over a tie, the middle of the tied splits.
            const auto split = [&] (int k)
            {
                const auto& before = at (k - 1);
                const auto& after = at (k);
                const auto fraction = juce::jlimit (0.0, 1.0, (halfway - before.semitones) / (after.semitones - before.semitones));
                return (double) before.position + fraction * (double) (after.position - before.position);
            };
            const auto last = lastBest < count ? lastBest : firstBest;
            return (std::int64_t) std::llround (0.5 * (split (firstBest) + split (last))) - slideLag;
        }
    }
    // A note after a rest, a consonant or silence: it begins where the sound rose to a quarter of
    // its level, looking back from its run through analyses of that level.
    const auto oldest = runStart - (std::int64_t) (maxAttackSeconds * sampleRate);
    const auto size = (int) recent.size();
    auto start = runStart - 2 * hopSamples;
    for (int back = 1; back < size; ++back)
    {
        const auto& frame = recent[(size_t) ((recentWrite - back + size) % size)];
        if (frame.position < oldest || frame.position > runStart)
            continue;
        if (frame.level < 0.25 * runLevel)
            break;
        start = frame.position - 2 * hopSamples;
    }
    return start;
}

bool PitchTracker::nextNote (Note& n) noexcept
{
    const auto scope = pendingFifo.read (1);
    if (scope.blockSize1 == 0)
        return false;
    n = pending[(size_t) scope.startIndex1];
    return true;
}
