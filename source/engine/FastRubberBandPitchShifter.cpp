#include "FastRubberBandPitchShifter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using Stretcher = RubberBand::RubberBandStretcher;

namespace
{
constexpr size_t maxFeedSamples = 2048;
constexpr size_t maxRetrieveSamples = 2048;
constexpr size_t fallbackFeedSamples = 512;
constexpr Stretcher::Options transientsMask =
    Stretcher::OptionTransientsCrisp | Stretcher::OptionTransientsMixed | Stretcher::OptionTransientsSmooth;
// Above this rate a stretcher started without a pad sends the octave down into bursts on noise: it
// starts padded, as Rubber Band advises.
constexpr int maxPrimedSampleRate = 96000;
// Input this quiet is silence to the stretcher, which then sets its phases afresh at every frame.
constexpr float silentBelow = 1.0e-9f;
// Output frames a stretcher started on its input runs with crisp transients, which set its phases
// from that input, before it goes on with its own options: more would let crisp's own resets move a
// held note's level again (docs/engine-measurements.md).
constexpr int crispStartFrames = 2;

bool isSilent (float sample) noexcept
{
    return std::abs (sample) < silentBelow;
}

// Trimmed as Rubber Band advises, a voice still comes out a little early (negative) or late against
// its input: by these fractions of the stretcher's start pad, one entry per shift, -12 ... -1 then
// +1 ... +12 semitones. The window, and with it the figures, differs below and from 32 kHz. Measured
// on Rubber Band 3.1.2; how to measure them again: docs/engine-measurements.md.
struct AlignmentPerShift
{
    float below32kHz[24];
    float from32kHz[24];
};

constexpr AlignmentPerShift paddedAlignment {
    { -0.089f, -0.079f, -0.078f, -0.004f, 0.026f, 0.044f, 0.034f, 0.032f,
      0.025f, 0.038f, 0.034f, 0.035f, -0.049f, -0.070f, -0.104f, -0.112f,
      -0.113f, -0.083f, -0.161f, -0.144f, -0.095f, -0.129f, -0.187f, -0.150f },
    { -0.302f, -0.205f, -0.171f, -0.104f, -0.049f, -0.014f, 0.014f, 0.056f,
      0.069f, 0.066f, 0.050f, 0.054f, -0.043f, -0.039f, -0.038f, -0.039f,
      -0.004f, 0.032f, 0.058f, 0.058f, 0.047f, 0.028f, 0.015f, -0.050f }
};

constexpr AlignmentPerShift onInputAlignment {
    { -0.117f, -0.121f, 0.004f, 0.016f, 0.004f, 0.016f, 0.008f, 0.020f,
      0.016f, 0.043f, 0.039f, 0.035f, -0.055f, -0.074f, -0.110f, -0.137f,
      -0.176f, -0.230f, -0.246f, -0.254f, -0.265f, -0.305f, -0.308f, -0.336f },
    { -0.256f, -0.223f, -0.151f, -0.093f, -0.048f, -0.029f, 0.031f, 0.061f,
      0.068f, 0.078f, 0.065f, 0.080f, -0.057f, -0.064f, -0.062f, -0.043f,
      0.010f, 0.070f, 0.046f, 0.038f, 0.046f, 0.125f, 0.068f, -0.047f }
};

// How many samples the stretcher's trimmed output runs ahead (negative) or behind its input; 0 for a
// scale that is not a whole number of semitones within an octave.
long alignmentError (int sampleRate, float pitchScale, size_t startPad, FastRubberBandPitchShifter::Start start) noexcept
{
    const auto semitones = (int) std::lround (12.0 * std::log2 ((double) pitchScale));
    if (semitones == 0 || std::abs (semitones) > 12
        || std::abs (12.0 * std::log2 ((double) pitchScale) - semitones) > 0.01)
        return 0;

    const auto entry = semitones < 0 ? semitones + 12 : semitones + 11; // no entry for 0
    const auto& table = start == FastRubberBandPitchShifter::Start::onInput ? onInputAlignment : paddedAlignment;
    const auto* perShift = sampleRate < 32000 ? table.below32kHz : table.from32kHz;
    return std::lround (perShift[entry] * (double) startPad);
}
} // namespace

Stretcher::Options FastRubberBandPitchShifter::optionsForSampleRate (int sr) noexcept
{
    // No long window and no smoothing: with either, R2 in real-time mode sends isolated bursts far
    // above full scale, most of all an octave down.
    if (sr < 32000)
        return Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsMixed;

    if (sr <= 96000)
        return Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsSmooth
             | Stretcher::OptionWindowShort | Stretcher::OptionFormantPreserved;

    return Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsSmooth | Stretcher::OptionWindowShort;
}

size_t FastRubberBandPitchShifter::blockSizeForSampleRate (int sr) noexcept
{
    if (sr < 32000)
        return 256;
    return sr <= 96000 ? 512 : 1024;
}

size_t FastRubberBandPitchShifter::nominalLatencyForSampleRate (int sr) noexcept
{
    const auto rate = (float) sr;
    return std::max ((size_t) (rate * 0.05f + 0.5f), (size_t) (rate * 0.02f));
}

FastRubberBandPitchShifter::FastRubberBandPitchShifter (int sr, size_t, float scale, Start start)
    : sampleRate (sr), pitchScale (scale)
{
    const bool scaleValid = std::isfinite (scale) && scale > 0.0f && scale <= maxPitchScale;

    if (sr < minSampleRate || sr > maxSampleRate || ! scaleValid)
        throw std::invalid_argument ("Invalid parameters for FastRubberBandPitchShifter");

    blockSize = blockSizeForSampleRate (sr);

    try
    {
        stretcher = std::make_unique<Stretcher> ((size_t) sr, 1, optionsForSampleRate (sr), 1.0, 1.0);
        if (stretcher == nullptr)
            throw std::runtime_error ("Failed to create RubberBandStretcher");

        // The stretcher holds back the most input an octave down; while its window fills it can
        // lag its aligned output by up to twice that start delay. Every shifter at this rate
        // reserves that much, whatever its own interval, so all voices share one latency.
        stretcher->setPitchScale (0.5);
        latencySamples = std::max (nominalLatencyForSampleRate (sr), 2 * stretcher->getStartDelay());

        stretcher->setPitchScale ((double) pitchScale);
    }
    catch (...)
    {
        throw std::runtime_error ("RubberBandStretcher initialization failed");
    }

    bufferSize = blockSize + latencySamples + 2048;
    outputFifo = std::make_unique<FloatFifo> ((int) bufferSize);
    scratchBuffer.assign (bufferSize, 0.0f);

    resetAndPrime (start);
}

FastRubberBandPitchShifter::~FastRubberBandPitchShifter() = default;

void FastRubberBandPitchShifter::resetAndPrime (Start start) noexcept
{
    try
    {
        stretcher->reset();
        stretcher->setPitchScale ((double) pitchScale);
        outputFifo->reset();
        std::fill (scratchBuffer.begin(), scratchBuffer.end(), 0.0f);

        const auto pad = std::min (stretcher->getPreferredStartPad(), bufferSize);
        samplesToDiscard = stretcher->getStartDelay();

        const float* silence = scratchBuffer.data();
        if (pad > 0)
            stretcher->process (&silence, pad, false);
        streamFed = pad;

        // More silence until the first output appears: Rubber Band's resampler builds its filter on
        // first use, and that allocation belongs here, not on the audio thread. Every extra sample
        // in is one more sample out to trim.
        for (int pass = 0; pass < 64 && stretcher->available() <= 0; ++pass)
        {
            const auto extra = std::clamp (stretcher->getSamplesRequired(), (size_t) 1, bufferSize);
            stretcher->process (&silence, extra, false);
            samplesToDiscard += extra;
            streamFed += extra;
        }

        // With smooth transients the synthesis phases settle once, wherever the first frames happen
        // to fall, and the steady level with them, so a tone's level would differ from one interval
        // change to the next. A stretcher that starts on its input starts again without the pad, its
        // first frames holding the input itself (Rubber Band counts its start delay after the pad it
        // is not fed now), with crisp transients that set the phases from that input, and goes on
        // with its own options before it is heard.
        long extraLead = 0;
        const auto starts = start == Start::onInput && sampleRate <= maxPrimedSampleRate ? Start::onInput : Start::afterSilence;
        primingFrames = 0;
        if (starts == Start::onInput)
        {
            stretcher->reset();
            streamFed = 0;
            stretcher->setPitchScale ((double) pitchScale);
            stretcher->setTransientsOption (Stretcher::OptionTransientsCrisp);
            primingFrames = crispStartFrames;

            const auto ownDelay = (long) stretcher->getStartDelay() - (long) pad;
            samplesToDiscard = (size_t) std::max (ownDelay, 0L);
            extraLead = std::max (-ownDelay, 0L);
        }

        // The output runs exactly latencySamples behind the input: that much silence goes out first,
        // and the stretcher's own delay is trimmed away so its output lines up with its input. The
        // reserve also covers the stretcher's lag while its window fills.
        const auto lead = std::clamp ((long) latencySamples - alignmentError (sampleRate, pitchScale, pad, starts) + extraLead,
                                      0L, (long) bufferSize);
        outputFifo->writeSilence ((int) lead);
        // Only smooth transients keep the phases a tone's first frames give it (the others reset
        // them at the tone's onset).
        alignsAfterSilence = (optionsForSampleRate (sampleRate) & transientsMask) == Stretcher::OptionTransientsSmooth;
        silentRun = starts == Start::afterSilence ? longSilence() : 0;
    }
    catch (...)
    {
    }
}

bool FastRubberBandPitchShifter::preservesFormants() const noexcept
{
    return (optionsForSampleRate (sampleRate) & Stretcher::OptionFormantPreserved) != 0;
}

void FastRubberBandPitchShifter::setFormantsFollowPitch (bool follow) noexcept
{
    if (follow == formantsFollowPitch || ! preservesFormants())
        return;

    formantsFollowPitch = follow;
    try
    {
        stretcher->setFormantOption (follow ? Stretcher::OptionFormantShifted : Stretcher::OptionFormantPreserved);
    }
    catch (...)
    {
    }
}

void FastRubberBandPitchShifter::retrieveOutput()
{
    const auto available = stretcher->available();
    if (primingFrames > 0 && available > 0 && --primingFrames == 0)
        stretcher->setTransientsOption (optionsForSampleRate (sampleRate) & transientsMask);
    if (available > 0)
    {
        const auto wanted = std::min ({ (size_t) available, (size_t) outputFifo->getWriteSpace(), maxRetrieveSamples });
        if (wanted > 0)
        {
            float* target = scratchBuffer.data();
            const auto got = stretcher->retrieve (&target, wanted);
            const auto skipped = std::min (got, samplesToDiscard);
            samplesToDiscard -= skipped;
            outputFifo->write (scratchBuffer.data() + skipped, (int) (got - skipped));
        }
    }
}

void FastRubberBandPitchShifter::alignToFrames()
{
    // After a long silence the stretcher sets its phases afresh at every frame, and with smooth
    // transients a tone's first frames settle them for good, so where the tone fell against the frames
    // would decide its level. The first sound after a long silence therefore enters on a frame
    // boundary: silence is added before it, and as much of the stretcher's output trimmed, which is
    // silent too, so the voice stays where it was against its input.
    const auto increment = stretcher->getInputIncrement();
    const auto extra = increment > 0 ? (increment - streamFed % increment) % increment : 0;
    if (extra == 0 || extra > scratchBuffer.size())
        return;

    std::fill_n (scratchBuffer.begin(), extra, 0.0f);
    const float* silence = scratchBuffer.data();
    stretcher->process (&silence, extra, false);
    streamFed += extra;
    samplesToDiscard += extra;
    retrieveOutput();
}

void FastRubberBandPitchShifter::feed (const float* input, size_t numSamples) noexcept
{
    size_t fed = 0;

    while (fed < numSamples)
    {
        const auto remaining = numSamples - fed;

        size_t required;
        try
        {
            required = stretcher->getSamplesRequired();
        }
        catch (...)
        {
            required = std::min (remaining, fallbackFeedSamples);
        }

        auto n = std::min ({ required, remaining, maxFeedSamples });
        if (n == 0)
            n = std::min (remaining, (size_t) 64);

        // Silence, up to the first sound after a long one, goes in on its own.
        const auto* piece = input + fed;
        size_t silent = 0;
        while (alignsAfterSilence && silent < n && isSilent (piece[silent]))
            ++silent;
        const bool afterLongSilence = alignsAfterSilence && silentRun >= longSilence();
        if (afterLongSilence && silent == 0)
        {
            try
            {
                alignToFrames();
            }
            catch (...)
            {
            }
            silentRun = 0;
            continue;
        }
        if (afterLongSilence && silent > 0 && silent < n)
            n = silent;

        try
        {
            stretcher->process (&piece, n, false);
            streamFed += n;
            retrieveOutput();
        }
        catch (...)
        {
        }

        if (alignsAfterSilence && silent >= n)
        {
            silentRun += n;
        }
        else if (alignsAfterSilence)
        {
            silentRun = 0;
            while (silentRun < n && isSilent (piece[n - 1 - silentRun]))
                ++silentRun;
        }
        fed += n;
    }
}

void FastRubberBandPitchShifter::process (const float* const* input, float* const* output, int numSamples) noexcept
{
    if (output == nullptr)
        return;

    float* out = output[0];

    if (input == nullptr || input[0] == nullptr || numSamples < 1 || numSamples > maxBlockSamples || stretcher == nullptr)
    {
        if (out != nullptr && numSamples > 0)
            std::fill_n (out, numSamples, 0.0f);
        return;
    }

    const float* in = input[0];

    for (int pos = 0; pos < numSamples;)
    {
        const auto len = std::min (numSamples - pos, (int) blockSize);

        // The whole chunk is fed before any of it is written, so input and output may alias.
        feed (in + pos, (size_t) len);

        if (out != nullptr)
        {
            const auto got = outputFifo->read (out + pos, len);
            std::fill (out + pos + got, out + pos + len, 0.0f);
        }

        pos += len;
    }
}
