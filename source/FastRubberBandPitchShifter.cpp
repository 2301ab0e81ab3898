/*
 * Shifts the pitch of one mono channel in real time by wrapping a Rubber Band stretcher that runs
 * at time ratio 1. Audio passes through process in chunks of at most blockSize: feed pushes a
 * chunk into the stretcher and moves finished samples through scratchBuffer into outputFifo, from
 * which process then reads the same number of samples. The stretcher delivers in bursts, so the
 * FIFO evens out the flow and zeros cover a shortfall. The constructor must finish its allocations
 * before resetAndPrime, which uses all of them.
 */
#include "FastRubberBandPitchShifter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using Stretcher = RubberBand::RubberBandStretcher;

namespace
{
constexpr size_t maxFeedSamples = 2048;
constexpr size_t maxRetrieveSamples = 2048;
constexpr size_t maxPrimingSamples = 512;
} // namespace

Stretcher::Options FastRubberBandPitchShifter::optionsForSampleRate (int sr) noexcept
{
    if (sr < 32000)
        return Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsMixed
             | Stretcher::OptionWindowLong | Stretcher::OptionSmoothingOn;

    if (sr <= 96000)
        return Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsSmooth
             | Stretcher::OptionWindowShort | Stretcher::OptionFormantPreserved;

    return Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsSmooth
         | Stretcher::OptionWindowShort | Stretcher::OptionSmoothingOn;
}

size_t FastRubberBandPitchShifter::blockSizeForSampleRate (int sr) noexcept
{
    if (sr < 32000)
        return 256;
    return sr <= 96000 ? 512 : 1024;
}

size_t FastRubberBandPitchShifter::latencyForSampleRate (int sr) noexcept
{
    const auto rate = (float) sr;
    const auto nominal = (size_t) (rate * 0.05f + 0.5f);
    // At 48000 Hz the nominal 50 ms gives 2400 samples, inside the bounds of 960 and 4800.
    return std::clamp (nominal, (size_t) (rate * 0.02f), (size_t) (rate * 0.1f));
}

FastRubberBandPitchShifter::FastRubberBandPitchShifter (int sr, size_t, float scale)
    : sampleRate (sr), pitchScale (scale)
{
    // The finite check rejects NaN and infinity before the scale can reach the stretcher.
    const bool scaleValid = std::isfinite (scale) && scale > 0.0f && scale <= maxPitchScale;

    if (sr < minSampleRate || sr > maxSampleRate || ! scaleValid)
        throw std::invalid_argument ("Invalid parameters for FastRubberBandPitchShifter");

    latencySamples = latencyForSampleRate (sr);
    blockSize = blockSizeForSampleRate (sr);

    try
    {
        stretcher = std::make_unique<Stretcher> ((size_t) sr, 1, optionsForSampleRate (sr), 1.0, 1.0);
        if (stretcher == nullptr)
            throw std::runtime_error ("Failed to create RubberBandStretcher");
        stretcher->setPitchScale ((double) pitchScale);
    }
    catch (...)
    {
        throw std::runtime_error ("RubberBandStretcher initialization failed");
    }

    // At 48000 Hz this is 512 + 2400 + 2048 = 4960 samples. The 2048 term guarantees that
    // scratchBuffer can hold the largest single retrieve.
    bufferSize = blockSize + latencySamples + 2048;
    outputFifo = std::make_unique<FloatFifo> ((int) bufferSize);
    scratchBuffer.assign (bufferSize, 0.0f);

    resetAndPrime();
}

FastRubberBandPitchShifter::~FastRubberBandPitchShifter() = default;

void FastRubberBandPitchShifter::resetAndPrime() noexcept
{
    try
    {
        stretcher->reset();
        stretcher->setPitchScale ((double) pitchScale);
        outputFifo->reset();
        // feed leaves shifted audio in scratchBuffer, so it must be cleared before it serves as
        // the silence below.
        std::fill (scratchBuffer.begin(), scratchBuffer.end(), 0.0f);

        // Silence ahead of the first input, so the stretcher's start-up comes out as zeros.
        const auto primeLength = std::min (latencySamples, maxPrimingSamples);
        if (primeLength > 0)
        {
            const float* silence = scratchBuffer.data();
            stretcher->process (&silence, primeLength, false);
        }
    }
    catch (...)
    {
    }
}

// Exceptions are swallowed here because one leaving a noexcept function would end the program.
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
            required = std::min (remaining, maxPrimingSamples);
        }

        auto n = std::min ({ required, remaining, maxFeedSamples });
        // The stretcher may ask for 0 samples while input remains; feeding up to 64 anyway keeps
        // the loop moving.
        if (n == 0)
            n = std::min (remaining, (size_t) 64);

        try
        {
            const float* feedPointer = input + fed;
            stretcher->process (&feedPointer, n, false);

            const auto available = stretcher->available();
            if (available > 0)
            {
                // Limited by the FIFO's free space, so nothing retrieved is dropped; what does not
                // fit stays in the stretcher for a later pass.
                const auto wanted = std::min ({ (size_t) available, (size_t) outputFifo->getWriteSpace(), maxRetrieveSamples });
                if (wanted > 0)
                {
                    float* target = scratchBuffer.data();
                    const auto got = stretcher->retrieve (&target, wanted);
                    outputFifo->write (scratchBuffer.data(), (int) got);
                }
            }
        }
        catch (...)
        {
        }

        // Advances even when the stretcher threw, so the loop always ends; that piece of input is
        // skipped.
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
        // A rejected call still yields silence rather than leaving old data in the output.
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
            // If 512 samples are wanted and the FIFO gives 300, the last 212 become zero.
            std::fill (out + pos + got, out + pos + len, 0.0f);
        }

        pos += len;
    }
}
