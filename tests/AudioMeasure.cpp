/*
 * Makes mono test signals and measures audio: level, pitch, delay, steps and the change from one
 * tone to another. The generators return plain sample vectors, and the measuring functions take
 * samples, plus the sample rate where time or frequency matters. Pitch checks build on one
 * another: framesInTune runs peakFrequency on short windows and judges the result with cents and
 * frequencyOf. sing also records when its notes and rests occur, from which Melody::endOf works
 * out note ends. Nothing is kept between calls, and the random signals repeat for the same seed.
 */
#include "AudioMeasure.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace audiomeasure
{
std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude)
{
    std::vector<float> samples ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        samples[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * i / sampleRate);
    return samples;
}

std::vector<float> noise (int numSamples, float peak, unsigned seed)
{
    std::mt19937 generator (seed);
    std::normal_distribution<float> distribution;
    std::vector<float> samples ((size_t) numSamples);
    for (auto& x : samples)
        x = distribution (generator);

    // The parameter hides the function peak, hence the qualified name.
    const auto scale = peak / audiomeasure::peak (samples.data(), numSamples);
    for (auto& x : samples)
        x *= scale;
    return samples;
}

std::vector<float> vowel (double fundamental, double sampleRate, int numSamples)
{
    std::vector<float> samples ((size_t) numSamples);
    double phase = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        // A vibrato of 1 % at 5.5 Hz, about 17 cents each way. Adding up the phase from the
        // momentary frequency keeps the wave continuous as the pitch moves.
        const auto f = fundamental * (1.0 + 0.01 * std::sin (2.0 * M_PI * 5.5 * i / sampleRate));
        phase += 2.0 * M_PI * f / sampleRate;
        double x = 0.0;
        // The limit uses the unmodulated fundamental, so the vibrato never switches a harmonic on
        // or off: 200 Hz at 48 kHz always has 24. At least one harmonic must fit, or the peak used
        // for scaling below is zero.
        for (int h = 1; h * fundamental < std::min (5000.0, sampleRate * 0.45); ++h)
        {
            const auto hf = h * fundamental;
            const auto formants = std::exp (-std::pow ((hf - 700.0) / 250.0, 2.0)) + 0.5 * std::exp (-std::pow ((hf - 1200.0) / 300.0, 2.0));
            x += (0.1 + formants) / h * std::sin (h * phase);
        }
        samples[(size_t) i] = (float) x;
    }

    const auto scale = 0.5f / peak (samples.data(), numSamples);
    for (auto& x : samples)
        x *= scale;
    return samples;
}

// Adds harmonics at 1/h, stopping below 0.45 of the sample rate so that nothing aliases. The
// amplitude is that of the fundamental; the summed wave can peak higher.
std::vector<float> sawtooth (double frequency, double sampleRate, int numSamples, float amplitude)
{
    std::vector<float> samples ((size_t) numSamples, 0.0f);
    for (int h = 1; h * frequency < std::min (5000.0, 0.45 * sampleRate); ++h)
        for (int i = 0; i < numSamples; ++i)
            samples[(size_t) i] += amplitude * (float) (std::sin (2.0 * M_PI * h * frequency * i / sampleRate) / h);
    return samples;
}

// At 48 kHz each 14400-sample period keeps its first 1920 samples. The peak is set before the gaps
// are cut, so it may fall in a silenced part and leave the bursts below 0.5.
std::vector<float> noiseBursts (double sampleRate, int numSamples, unsigned seed)
{
    auto samples = noise (numSamples, 0.5f, seed);
    const auto period = (int) (0.3 * sampleRate), burst = (int) (0.04 * sampleRate);
    for (int i = 0; i < numSamples; ++i)
        if (i % period >= burst)
            samples[(size_t) i] = 0.0f;
    return samples;
}

namespace
{
// A running sum of magnitudes over the last 2 ms, 96 samples at 48 kHz. It is not divided by the
// width, because the caller only compares scores between lags.
std::vector<double> envelope (const std::vector<float>& x, double sampleRate)
{
    const auto width = std::max (1, (int) (0.002 * sampleRate));
    std::vector<double> env (x.size(), 0.0);
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        sum += std::abs (x[i]);
        if (i >= (size_t) width)
            sum -= std::abs (x[i - (size_t) width]);
        env[i] = sum;
    }
    return env;
}
} // namespace

// Picks the lag at which the product of the two envelopes sums highest. The result is a multiple
// of step, 6 samples at 48 kHz; the smallest lag wins a tie, and silence gives 0. The input must
// be at least as long as the output, whose length alone bounds the index into both.
int envelopeDelay (const std::vector<float>& input, const std::vector<float>& output, double sampleRate, int maxDelay)
{
    // Envelopes compared on a grid of about 0.125 ms keep the search short.
    const auto step = std::max (1, (int) (sampleRate / 8000.0));
    const auto a = envelope (input, sampleRate), b = envelope (output, sampleRate);

    int best = 0;
    double bestScore = -1.0;
    for (int lag = 0; lag <= maxDelay; lag += step)
    {
        double score = 0.0;
        for (size_t i = 0; i + (size_t) lag < b.size(); i += (size_t) step)
            score += a[i] * b[i + (size_t) lag];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

float peak (const float* samples, int numSamples)
{
    float largest = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        largest = std::max (largest, std::abs (samples[i]));
    return largest;
}

// An incomplete last window is dropped: 1000 samples with a window of 300 give three values. The
// window must be positive, or the loop never advances.
std::vector<double> rmsWindows (const float* samples, int numSamples, int window)
{
    std::vector<double> result;
    for (int start = 0; start + window <= numSamples; start += window)
    {
        double sum = 0.0;
        for (int i = start; i < start + window; ++i)
            sum += (double) samples[i] * samples[i];
        result.push_back (std::sqrt (sum / window));
    }
    return result;
}

// Goertzel's recurrence yields the squared magnitude at one frequency without a whole FFT. The
// result is not normalised: a sine of amplitude A at that frequency gives about (A * numSamples /
// 4) squared, so compare only equal lengths.
double tonePower (const float* samples, int numSamples, double frequency, double sampleRate)
{
    const auto coefficient = 2.0 * std::cos (2.0 * M_PI * frequency / sampleRate);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto hann = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / numSamples);
        const auto s0 = samples[i] * hann + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

Handover handover (const std::vector<float>& samples, int from, int to, int step, int window, double oldFrequency,
                   double newFrequency, double sampleRate)
{
    const double frequencies[2] = { oldFrequency, newFrequency };
    Handover result;
    // One step before the range, so that lasting becomes from when the new tone wins in every
    // window.
    int lastOld = from - step;
    // The two tones' powers in the window centred on a sample: 0 the old tone, 1 the new.
    struct Window
    {
        int centre;
        std::array<double, 2> power;
    };
    std::vector<Window> powers;
    for (int centre = from; centre <= to; centre += step)
    {
        const auto start = centre - window / 2;
        if (start < 0 || start + window > (int) samples.size())
            continue;

        // Weighted least squares on cos and sin of both tones: normal equations, solved by elimination.
        double gram[4][5] = {};
        for (int i = 0; i < window; ++i)
        {
            const auto weight = 0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 0.5) / window);
            double basis[4];
            for (int k = 0; k < 2; ++k)
            {
                const auto phase = 2.0 * M_PI * frequencies[k] * (start + i) / sampleRate;
                basis[2 * k] = std::cos (phase);
                basis[2 * k + 1] = std::sin (phase);
            }
            for (int r = 0; r < 4; ++r)
            {
                for (int c = 0; c < 4; ++c)
                    gram[r][c] += weight * basis[r] * basis[c];
                gram[r][4] += weight * basis[r] * samples[(size_t) (start + i)];
            }
        }
        // Clearing each column above and below the pivot leaves a diagonal matrix, so every
        // unknown is its right-hand side over its diagonal. The pivots stay clear of zero only if
        // the two frequencies differ enough for the window to tell them apart.
        for (int pivot = 0; pivot < 4; ++pivot)
            for (int r = 0; r < 4; ++r)
                if (r != pivot)
                {
                    const auto factor = gram[r][pivot] / gram[pivot][pivot];
                    for (int c = pivot; c < 5; ++c)
                        gram[r][c] -= factor * gram[pivot][c];
                }
        std::array<double, 2> power;
        for (size_t k = 0; k < 2; ++k)
            power[k] = std::pow (gram[2 * k][4] / gram[2 * k][2 * k], 2.0) + std::pow (gram[2 * k + 1][4] / gram[2 * k + 1][2 * k + 1], 2.0);
        powers.push_back ({ centre, power });

        if (power[1] > power[0])
        {
            if (result.first < 0)
                result.first = centre;
        }
        else
            lastOld = centre;
    }
    if (lastOld + step <= to)
        result.lasting = lastOld + step;

    // The centre: the new tone's power summed before a point meets the old's summed after it.
    double newBefore = 0.0, oldAfter = 0.0;
    for (const auto& p : powers)
        oldAfter += p.power[0];
    for (size_t i = 0; i < powers.size(); ++i)
    {
        const auto nextNewBefore = newBefore + powers[i].power[1];
        const auto nextOldAfter = oldAfter - powers[i].power[0];
        if (nextNewBefore >= nextOldAfter)
        {
            // Between this window and the one before, where the two sums cross.
            const auto gapBefore = oldAfter - newBefore, gapAfter = nextNewBefore - nextOldAfter;
            // x places the crossing within one step around this centre. With gaps of 3 before and
            // 1 after, x is 0.75; at centre 1000 and step 100 that gives 950 + 75 = 1025.
            const auto x = gapBefore + gapAfter > 0.0 ? gapBefore / (gapBefore + gapAfter) : 0.5;
            result.centre = powers[i].centre - step / 2 + (int) std::lround (x * step);
            break;
        }
        newBefore = nextNewBefore;
        oldAfter = nextOldAfter;
    }
    return result;
}

float largestStep (const float* samples, int numSamples)
{
    float largest = 0.0f;
    for (int i = 1; i < numSamples; ++i)
        largest = std::max (largest, std::abs (samples[i] - samples[i - 1]));
    return largest;
}

double peakFrequency (const float* samples, int numSamples, double sampleRate)
{
    // Finds the longest power of two that fits, at most 2^17; samples after it are ignored. 1920
    // samples give order 10, so 1024 are analysed in an FFT of 4096.
    int order = 0;
    while (order < 17 && (2 << order) <= numSamples)
        ++order;
    const int length = 1 << order;

    // Hann window, four times zero padding, then a Gaussian fit through the peak bin and its neighbours.
    juce::dsp::FFT fft (order + 2);
    std::vector<float> data ((size_t) fft.getSize() * 2, 0.0f);
    for (int i = 0; i < length; ++i)
        data[(size_t) i] = samples[i] * (float) (0.5 - 0.5 * std::cos (2.0 * M_PI * i / length));
    fft.performFrequencyOnlyForwardTransform (data.data());

    const int bins = fft.getSize() / 2;
    int peak = 1;
    for (int i = 2; i < bins - 1; ++i)
        if (data[(size_t) i] > data[(size_t) peak])
            peak = i;

    const double a = std::log (data[(size_t) peak - 1] + 1e-30), b = std::log (data[(size_t) peak] + 1e-30),
                 c = std::log (data[(size_t) peak + 1] + 1e-30);
    // The log of a Gaussian is a parabola, whose vertex lies this fraction of a bin from the peak.
    // In silence all three logs are equal and the result is NaN, which framesInTune counts as a
    // frame that is not right.
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (peak + offset) * sampleRate / fft.getSize();
}

double cents (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}

double frequencyOf (int midiNote)
{
    return 440.0 * std::exp2 ((midiNote - 69) / 12.0);
}

std::vector<float> sineMelody (const std::vector<Note>& notes, double sampleRate, double seconds)
{
    std::vector<float> out ((size_t) (seconds * sampleRate), 0.0f);
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto t = (double) i / sampleRate;
        // The phase stands still in gaps and carries on into the next note. A note's end is
        // exclusive, so adjoining notes do not share a sample.
        for (const auto& note : notes)
            if (t >= note.start && t < note.end)
            {
                phase += 2.0 * M_PI * frequencyOf (note.midiNote) / sampleRate;
                out[i] = (float) (0.4 * std::sin (phase));
            }
    }
    return out;
}

FramesInTune framesInTune (const std::vector<float>& aligned, const std::vector<Note>& notes,
                           const std::vector<int>& expectedNotes, double sampleRate)
{
    const int window = (int) (0.04 * sampleRate), hop = (int) (0.01 * sampleRate);
    FramesInTune result;
    // Windows start 40 ms into each note and must end within it: a 0.2 s note at 48 kHz yields 13,
    // one shorter than 80 ms none. expectedNotes needs an entry for every note.
    for (size_t n = 0; n < notes.size(); ++n)
        for (auto at = (int) ((notes[n].start + 0.04) * sampleRate);
             at + window <= (int) (notes[n].end * sampleRate) && at + window <= (int) aligned.size(); at += hop)
        {
            const auto heard = peakFrequency (aligned.data() + at, window, sampleRate);
            ++result.frames;
            result.right += std::abs (cents (heard, frequencyOf (expectedNotes[n]))) < 50.0 ? 1 : 0;
        }
    return result;
}

Melody sing (const std::vector<Sung>& notes, double rate, double slideSeconds, double vibratoCents, unsigned seed)
{
    // Takes fractional notes, which slides and vibrato need; the function it hides has an int
    // parameter that would cut the fraction off.
    auto frequencyOf = [] (double midiNote) { return 440.0 * std::exp2 ((midiNote - 69.0) / 12.0); };
    Melody m;
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    const double formants[3][2] = { { 700.0, 130.0 }, { 1220.0, 150.0 }, { 2600.0, 250.0 } };
    double phase = 0.0, t0 = 0.0, lowpassed = 0.0;
    int previous = -1;

    for (size_t n = 0; n < notes.size(); ++n)
    {
        const auto& note = notes[n];
        const auto length = (int) std::lround (note.seconds * rate);
        const bool slides = note.midiNote >= 0 && previous >= 0;
        if (note.midiNote >= 0)
            m.starts.push_back ({ t0, note.midiNote });
        else
            m.rests.push_back ({ t0, t0 + note.seconds });
        const bool restBefore = previous < 0, restAfter = n + 1 == notes.size() || notes[n + 1].midiNote < 0;
        bool crossed = false;
        double firstCrossing = 0.0, lastCrossing = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const auto t = i / rate;
            if (note.midiNote < 0)
            {
                lowpassed += 0.3 * (noise (random) - lowpassed);
                m.samples.push_back ((float) (0.03 * lowpassed));
                continue;
            }
            double pitch = note.midiNote;
            // Linear in semitones: from 60 to 64 over 0.1 s, the pitch is 62 after 0.05 s.
            if (slides && t < slideSeconds)
                pitch = previous + (note.midiNote - previous) * (t / slideSeconds);
            // Vibrato runs on melody time, not note time, so it does not restart at a note change.
            pitch += vibratoCents / 100.0 * std::sin (2.0 * M_PI * 5.5 * (t0 + t));
            if (slides && t < slideSeconds + 0.05)
            {
                const auto halfway = 0.5 * (previous + note.midiNote);
                const bool beyond = (pitch > halfway) == (note.midiNote > previous);
                if (beyond && ! crossed)
                    firstCrossing = t;
                if (beyond != crossed)
                    lastCrossing = t;
                crossed = beyond;
                // The recorded start moves from the slide's beginning to where the pitch passes
                // halfway; without vibrato, a 0.1 s slide puts it about 0.05 s after t0. A note
                // that ends before this point keeps t0.
                if (t + 1.0 / rate >= slideSeconds + 0.05)
                    m.starts.back().seconds = t0 + 0.5 * (firstCrossing + lastCrossing);
            }
            const auto f0 = frequencyOf (pitch);
            phase += 2.0 * M_PI * f0 / rate;

            double y = 0.0;
            for (int k = 1; k * f0 < std::min (6000.0, 0.45 * rate); ++k)
            {
                // Each formant adds 1 at its centre and 0.5 one width away, on a floor of 0.05.
                double gain = 0.05;
                for (const auto& [centre, width] : formants)
                    gain += 1.0 / (1.0 + std::pow ((k * f0 - centre) / width, 2.0));
                y += gain / k * std::sin (k * phase);
            }
            // The 10 ms ramps apply only next to a rest or at either end of the melody; joined
            // notes keep full level, so nothing dips between them.
            double envelope = 1.0;
            if (restBefore)
                envelope = std::min (envelope, t / 0.01);
            if (restAfter)
                envelope = std::min (envelope, (note.seconds - t) / 0.01);
            m.samples.push_back ((float) (0.25 * std::min (1.0, envelope) * y));
        }
        previous = note.midiNote; // after a rest the next note starts afresh
        // Advances by the rounded sample count, not note.seconds, so recorded times do not drift
        // from the samples.
        t0 += length / rate;
    }
    return m;
}

double Melody::endOf (size_t n, double rate) const
{
    // Starts from the next note, or the end of the samples, and is cut back to the first rest
    // after this note's start: notes at 0 and 1.5 s with a rest from 1 s give 1 for the first.
    auto end = n + 1 < starts.size() ? starts[n + 1].seconds : (double) samples.size() / rate;
    for (const auto& rest : rests)
        if (rest.from > starts[n].seconds)
            end = std::min (end, rest.from);
    return end;
}

} // namespace audiomeasure
