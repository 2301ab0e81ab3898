/*
 * Blends delayed dry input with the voices' outputs and fades the result against a delayed copy of
 * the input for the host's bypass. prepare() builds the delay lines and buffers, and acceptBlock()
 * then decides whether a host block can use them. beginBlock() turns the levels into ramp targets;
 * in each sub-block takeInput() cleans the samples the voices will read, and mixChannel()
 * overwrites them once the voices have been written. The delay lines carry history from block to
 * block, so both steps must see every sample of a processed channel exactly once and in order.
 */
#include "VoiceMix.h"

#include <cmath>

namespace
{
constexpr float maxGain = 4.0f;

float linearGain (float decibels, float fallback) noexcept
{
    // -6 dB gives about 0.5, while +20 dB would give 10 and is held at 4, about +12 dB. Infinity
    // is held there too, but NaN compares false with both limits and comes through jlimit, so the
    // fallback is for NaN.
    const auto gain = juce::jlimit (0.0f, maxGain, std::pow (10.0f, decibels / 20.0f));
    return std::isfinite (gain) ? gain : fallback;
}
} // namespace

std::array<float, 2> VoiceMix::panGains (float pan) noexcept
{
    // An angle from 0 (left) through a quarter pi (centre) to half pi (right).
    constexpr auto centre = juce::MathConstants<float>::pi / 4.0f;
    const auto angle = centre * (1.0f + juce::jlimit (-1.0f, 1.0f, pan / 100.0f));
    if (! std::isfinite (angle))
        return { 1.0f, 1.0f };
    // Dividing by the centre's cosine and sine makes the centre 1 and the squares add up to 2 at
    // any pan. At pan 50 the angle is three eighths of pi, giving about 0.54 left and 1.31 right.
    return { std::cos (angle) / std::cos (centre), std::sin (angle) / std::sin (centre) };
}

void VoiceMix::prepare (double sampleRate, int numChannels, int maxBlockSize, int voices, int latency,
                        int levelDelaySamples)
{
    latencySamples = latency;
    // mixChannel() fills arrays of maxVoices entries up to this count, so it must not go beyond
    // them.
    numVoices = juce::jlimit (0, maxVoices, voices);
    dryDelayLines.clear();
    bypassDelayLines.clear();
    try
    {
        // 128 samples of headroom over the latency, but no more than two seconds in all. At 48000
        // Hz a latency of 3000 gives a maximum of 3128 and a delay of 3000.
        const auto maxDelay = juce::jmin (latencySamples + 128, (int) (2.0 * sampleRate));
        const juce::dsp::ProcessSpec processSpec { sampleRate, (juce::uint32) maxBlockSize, 1 };

        for (auto* lines : { &dryDelayLines, &bypassDelayLines })
        {
            for (int channel = 0; channel < numChannels; ++channel)
            {
                // One mono line per channel, which is why samples are pushed and popped on channel
                // 0 further down.
                DelayLine delayLine;
                delayLine.prepare (processSpec);
                delayLine.setMaximumDelayInSamples (maxDelay);
                delayLine.setDelay ((float) juce::jmax (0, juce::jmin (maxDelay - 1, latencySamples)));
                lines->push_back (std::move (delayLine));
            }
        }
    }
    catch (...)
    {
        // A failure can leave one set complete and the other short. With both empty, acceptBlock()
        // refuses and silences blocks instead of letting a missing line be indexed.
        dryDelayLines.clear();
        bypassDelayLines.clear();
        latencySamples = 0;
    }

    for (auto& buffer : voiceBuffers)
        buffer.setSize (numChannels, maxBlockSize, false, true, true);
    delayedInput.assign ((size_t) maxBlockSize, 0.0f);
    ramps.prepare (sampleRate, maxBlockSize, levelDelaySamples);
    firstBlockAfterPreparation = true;
}

void VoiceMix::release()
{
    for (auto& buffer : voiceBuffers)
        buffer.setSize (0, 0);
    dryDelayLines.clear();
    bypassDelayLines.clear();
    latencySamples = 0;
}

bool VoiceMix::acceptBlock (juce::AudioBuffer<float>& buffer, int numInputs, int numOutputs, bool voicesReady) const noexcept
{
    const auto numSamples = buffer.getNumSamples();
    for (auto channel = numInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, numSamples);

    if (numSamples <= 0)
        return false;

    // takeInput() and mixChannel() index the delay lines by channel without a check, so this is
    // where too many channels must be stopped.
    const bool usable = numOutputs >= 1 && numSamples <= maxHostBlockSize && voicesReady
                     && (size_t) numOutputs <= dryDelayLines.size() && (size_t) numOutputs <= bypassDelayLines.size()
                     && numOutputs <= buffer.getNumChannels();
    if (! usable)
        for (int channel = 0; channel < juce::jmin (numOutputs, buffer.getNumChannels()); ++channel)
            buffer.clear (channel, 0, numSamples);
    return usable;
}

void VoiceMix::beginBlock (const Levels& levels, bool bypassed, int numChannels, int subBlockLength)
{
    for (auto& buffer : voiceBuffers)
        if (buffer.getNumChannels() < numChannels || buffer.getNumSamples() < subBlockLength)
            buffer.setSize (numChannels, subBlockLength, false, true, true);

    LevelRamps::Targets targets {};
    for (int v = 0; v < maxVoices; ++v)
    {
        // A NaN level mutes its voice, whereas the input and output levels below fall back to
        // unity, so one bad voice setting does not silence the rest.
        targets[(size_t) LevelRamps::voiceGain (v)] = linearGain (levels.volDb[(size_t) v], 0.0f);
        // A mono output sums the voices at a centred voice's level.
        const auto place = numChannels == 2 ? panGains (levels.pan[(size_t) v]) : std::array<float, 2> { 1.0f, 1.0f };
        // place holds two factors, so maxPanChannels must not exceed 2.
        for (int channel = 0; channel < LevelRamps::maxPanChannels; ++channel)
            targets[(size_t) LevelRamps::panGain (v, channel)] = place[(size_t) channel];
    }
    targets[LevelRamps::inputGain] = linearGain (levels.inputDb, 1.0f);
    targets[LevelRamps::outputGain] = linearGain (levels.outputDb, 1.0f);
    const auto wet = juce::jlimit (0.0f, 1.0f, levels.mixPercent / 100.0f);
    targets[LevelRamps::wet] = std::isfinite (wet) ? wet : 1.0f;
    targets[LevelRamps::bypass] = bypassed ? 1.0f : 0.0f;

    // The first block after preparation starts at the values in effect; later ones ramp to them.
    ramps.setTargets (targets, firstBlockAfterPreparation);
    firstBlockAfterPreparation = false;
}

void VoiceMix::takeInput (int channel, float* samples, int numSamples) noexcept
{
    // One NaN or infinity would poison the voices' and the delay lines' history for good.
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;

    auto& bypassDelay = bypassDelayLines[(size_t) channel];
    for (int i = 0; i < numSamples; ++i)
    {
        delayedInput[(size_t) i] = bypassDelay.popSample (0);
        bypassDelay.pushSample (0, samples[i]);
    }
}

void VoiceMix::mixChannel (int channel, float* samples, int numSamples) noexcept
{
    auto& delayLine = dryDelayLines[(size_t) channel];
    const auto* wet = ramps.get (LevelRamps::wet);
    const auto* inputGain = ramps.get (LevelRamps::inputGain);
    const auto* outputGain = ramps.get (LevelRamps::outputGain);
    const auto* bypass = ramps.get (LevelRamps::bypass);

    const float* voiceOut[maxVoices] {};
    const float* gain[maxVoices] {};
    const float* place[maxVoices] {};
    for (int v = 0; v < numVoices; ++v)
    {
        voiceOut[v] = voiceBuffers[(size_t) v].getReadPointer (channel);
        gain[v] = ramps.get (LevelRamps::voiceGain (v));
        // Channels past the last pan ramp share it; unless there are exactly two channels, its
        // target is 1.
        place[v] = ramps.get (LevelRamps::panGain (v, juce::jmin (channel, LevelRamps::maxPanChannels - 1)));
    }

    // Dry path and voices are linear in their input, so the input gain acts on what comes out of
    // them: there it lands where the other levels do, not one latency later.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto dry = delayLine.popSample (0);
        // samples is both input and output, so the input has to be stored before the mix replaces
        // it below.
        delayLine.pushSample (0, samples[i]);
        auto wetSum = 0.0f;
        for (int v = 0; v < numVoices; ++v)
            wetSum += voiceOut[v][i] * gain[v][i] * place[v][i];
        // With dry 0.5, wetSum 0.8 and wet at 0.25 this is 0.375 + 0.2 = 0.575 before the gains.
        // The two gains together can reach 16, hence the limit that follows.
        const auto y = ((dry * (1.0f - wet[i])) + (wetSum * wet[i])) * (inputGain[i] * outputGain[i]);
        const auto processed = juce::jlimit (-outputLimit, outputLimit, y);

        const auto b = bypass[i];
        if (b <= 0.0f)
            samples[i] = processed;
        else if (b >= 1.0f)
            samples[i] = delayedInput[(size_t) i];
        else
            samples[i] = processed * (1.0f - b) + delayedInput[(size_t) i] * b;
    }
}
