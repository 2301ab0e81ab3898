/*
 * Turns a set of target levels into per-sample gain values, so that level changes glide instead of
 * stepping. prepare sizes the buffers and starts at zero, setTargets aims the ramps, and advance
 * writes the next block into values.
 */
#include "LevelRamps.h"

void LevelRamps::prepare (double sampleRate, int maxBlockSize)
{
    for (size_t level = 0; level < numLevels; ++level)
    {
        ramps[level].reset (sampleRate, rampSeconds);
        ramps[level].setCurrentAndTargetValue (0.0f);
        values[level].assign ((size_t) juce::jmax (1, maxBlockSize), 0.0f);
    }
}

void LevelRamps::setTargets (const Targets& targets, bool jump) noexcept
{
    for (size_t level = 0; level < numLevels; ++level)
    {
        if (jump)
            ramps[level].setCurrentAndTargetValue (targets[level]);
        else
            ramps[level].setTargetValue (targets[level]);
    }
}

// numSamples must not exceed the block size given to prepare, since the buffers are not grown or
// checked here.
void LevelRamps::advance (int numSamples) noexcept
{
    for (size_t level = 0; level < numLevels; ++level)
    {
        auto& ramp = ramps[level];
        auto* out = values[level].data();

        if (! ramp.isSmoothing())
        {
            std::fill (out, out + numSamples, ramp.getTargetValue());
            continue;
        }

        // A ramp that ends within the block keeps returning its target for the remaining samples.
        for (int i = 0; i < numSamples; ++i)
            out[i] = ramp.getNextValue();
    }
}
