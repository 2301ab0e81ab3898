/*
 * Each level's linear ramp is fed through its own channel of one shared delay line, so a target
 * set before a block reaches the values written by advance() delaySamples later.
 */
#include "LevelRamps.h"

void LevelRamps::prepare (double sampleRate, int maxBlockSize, int newDelaySamples)
{
    for (size_t level = 0; level < numLevels; ++level)
    {
        ramps[level].reset (sampleRate, rampSeconds);
        ramps[level].setCurrentAndTargetValue (0.0f);
        values[level].assign ((size_t) juce::jmax (1, maxBlockSize), 0.0f);
    }

    delaySamples = juce::jlimit (0, juce::jmax (0, (int) (2.0 * sampleRate)), newDelaySamples);
    delay.prepare ({ sampleRate, (juce::uint32) juce::jmax (1, maxBlockSize), (juce::uint32) numLevels });
    // The maximum comes before setDelay, which limits the delay to the line's current maximum.
    delay.setMaximumDelayInSamples (delaySamples);
    delay.setDelay ((float) delaySamples);
    delay.reset();
}

void LevelRamps::setTargets (const Targets& targets, bool jump) noexcept
{
    for (size_t level = 0; level < numLevels; ++level)
    {
        if (jump)
        {
            ramps[level].setCurrentAndTargetValue (targets[level]);
            // Every value still on its way is this one: the line holds at most delaySamples + 1 (and at least 4).
            for (int i = 0; i < delaySamples + 4; ++i)
            {
                // Push and pop stay paired so that the read and write positions keep their
                // distance.
                delay.pushSample ((int) level, targets[level]);
                delay.popSample ((int) level);
            }
        }
        else
        {
            // A target changed in mid-ramp starts a full new ramp from the value reached, without
            // a step.
            ramps[level].setTargetValue (targets[level]);
        }
    }
}

void LevelRamps::advance (int numSamples) noexcept
{
    for (size_t level = 0; level < numLevels; ++level)
    {
        auto& ramp = ramps[level];
        auto* out = values[level].data();

        for (int i = 0; i < numSamples; ++i)
        {
            // Pushing first lets a delay of 0 return the sample just written.
            delay.pushSample ((int) level, ramp.getNextValue());
            out[i] = delay.popSample ((int) level);
        }
    }
}
