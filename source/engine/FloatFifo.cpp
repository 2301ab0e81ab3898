/*
 * Moves samples through a ring as up to two straight runs, the second continuing from the
 * storage's start after a wrap. juce::AbstractFifo picks the runs, and its scope object advances
 * the position on leaving the method, so after the copy.
 */
#include "FloatFifo.h"

#include <algorithm>

FloatFifo::FloatFifo (int capacity)
    : fifo (capacity + 1), samples ((size_t) capacity + 1, 0.0f)
{
}

int FloatFifo::write (const float* source, int n) noexcept
{
    // A negative n counts as zero. With 5 slots, an empty ring and the write position at 3, n = 4
    // gives 2 samples at 3 and 2 at 0.
    const auto scope = fifo.write (juce::jmax (0, n));

    if (scope.blockSize1 > 0)
        std::copy (source, source + scope.blockSize1, samples.data() + scope.startIndex1);
    if (scope.blockSize2 > 0)
        std::copy (source + scope.blockSize1, source + scope.blockSize1 + scope.blockSize2,
                   samples.data() + scope.startIndex2);

    return scope.blockSize1 + scope.blockSize2;
}

int FloatFifo::writeSilence (int n) noexcept
{
    const auto scope = fifo.write (juce::jmax (0, n));

    std::fill_n (samples.data() + scope.startIndex1, scope.blockSize1, 0.0f);
    std::fill_n (samples.data() + scope.startIndex2, scope.blockSize2, 0.0f);

    return scope.blockSize1 + scope.blockSize2;
}

int FloatFifo::read (float* destination, int n) noexcept
{
    const auto scope = fifo.read (juce::jmax (0, n));

    if (scope.blockSize1 > 0)
        std::copy_n (samples.data() + scope.startIndex1, scope.blockSize1, destination);
    if (scope.blockSize2 > 0)
        std::copy_n (samples.data() + scope.startIndex2, scope.blockSize2, destination + scope.blockSize1);

    return scope.blockSize1 + scope.blockSize2;
}
