#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Single-reader, single-writer ring of floats that holds up to `capacity` samples.
class FloatFifo
{
public:
    explicit FloatFifo (int capacity);

    int getReadSpace() const noexcept { return fifo.getNumReady(); }
    int getWriteSpace() const noexcept { return fifo.getFreeSpace(); }

    // Stores min(n, write space) samples; returns how many were stored.
    int write (const float* source, int n) noexcept;
    // Stores n zeros (at most the write space); returns how many were stored.
    int writeSilence (int n) noexcept;
    // Takes the min(n, read space) oldest samples; returns how many were taken.
    int read (float* destination, int n) noexcept;
    void reset() noexcept { fifo.reset(); }

private:
    // AbstractFifo keeps one slot free to tell full from empty.
    juce::AbstractFifo fifo;
    std::vector<float> samples;
};
