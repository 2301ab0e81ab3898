/*
 * Mixes each channel with two pitch-shifted copies of itself, one lowered and one raised.
 * Parameter callbacks copy the values into atomics, and processBlock works from those.
 * prepareToPlay builds the shifters, dry delay lines and voice buffers; without them processBlock
 * outputs silence. An interval change raises a flag that the next block consumes by building new
 * shifters, while level and mix changes just take effect at the next block. The dry signal is
 * delayed by the latencySamples reported to the host, which keeps it in line with the voices.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "StateBlock.h"

#include <cmath>

namespace
{
// Larger blocks are refused by prepareToPlay and silenced by processBlock.
constexpr int maxHostBlockSize = 8192;
constexpr int maxChannels = 32;
constexpr float maxGain = 4.0f;
constexpr float outputLimit = 2.0f;

// Holds pointers rather than copies because the strings are constructed in another translation
// unit, possibly later than this array; they are dereferenced only once a processor exists. An ID
// left out here would get no listener, and its value would not be refreshed in saved states.
const juce::String* const kParameterOrder[] = { &loIntervalID, &loVolID, &hiIntervalID, &hiVolID,
                                                &inputID, &mixID, &outputID };

// Converts decibels to a factor: 0 dB gives 1, -60 dB gives 0.001 and 12 dB about 3.98. Anything
// above roughly 12.04 dB is held at maxGain, so 24 dB gives 4 rather than 15.8.
float linearGain (float decibels, float fallback) noexcept
{
    // jlimit turns infinity into maxGain but lets NaN through, which is why the finite check comes
    // after it.
    const auto gain = juce::jlimit (0.0f, maxGain, std::pow (10.0f, decibels / 20.0f));
    return std::isfinite (gain) ? gain : fallback;
}
} // namespace

ZuHarloxAudioProcessor::ZuHarloxAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier ("PARAMS"), createParameterLayout())
{
    // Registering does not call the listener, so the cached atomics are first filled when
    // prepareToPlay calls parameterChanged itself.
    for (const auto* id : kParameterOrder)
        apvts.addParameterListener (*id, this);
}

ZuHarloxAudioProcessor::~ZuHarloxAudioProcessor()
{
    // The tree is a member and still alive in this body, so no callback can reach a processor
    // whose members are already being destroyed.
    for (const auto* id : kParameterOrder)
        apvts.removeParameterListener (*id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout ZuHarloxAudioProcessor::createParameterLayout()
{
    // Both interval parameters share this list. computeVoiceRatios reads index i as i + 1
    // semitones, so the order of the names and the defaults below depend on that mapping.
    juce::StringArray intervalChoices;
    for (const auto* name : kIntervals)
        intervalChoices.add (name);

    // Also builds the mix parameter, whose range is a percentage rather than decibels.
    auto gainParameter = [] (const juce::String& id, const juce::String& name, float min, float max, float def)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, min, max, def);
    };

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    // Default index 11 means 12 semitones down, a ratio of 0.5.
    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { loIntervalID, 1 },
                                                                        "Low Interval", intervalChoices, 11,
                                                                        juce::AudioParameterChoiceAttributes()));
    parameters.push_back (gainParameter (loVolID, "Low Vol", -60.0f, 12.0f, 0.0f));
    // Default index 6 means 7 semitones up, a ratio of about 1.498.
    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { hiIntervalID, 1 },
                                                                        "High Interval", intervalChoices, 6,
                                                                        juce::AudioParameterChoiceAttributes()));
    parameters.push_back (gainParameter (hiVolID, "High Vol", -60.0f, 12.0f, 0.0f));
    parameters.push_back (gainParameter (inputID, "Input", -24.0f, 24.0f, 0.0f));
    parameters.push_back (gainParameter (mixID, "Mix", 0.0f, 100.0f, 100.0f));
    parameters.push_back (gainParameter (outputID, "Output", -24.0f, 24.0f, 0.0f));

    return { parameters.begin(), parameters.end() };
}

//==============================================================================
const juce::String ZuHarloxAudioProcessor::getName() const { return "Harlox"; }
double ZuHarloxAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool ZuHarloxAudioProcessor::acceptsMidi() const { return false; }
bool ZuHarloxAudioProcessor::producesMidi() const { return false; }
bool ZuHarloxAudioProcessor::isMidiEffect() const { return false; }
bool ZuHarloxAudioProcessor::hasEditor() const { return true; }
int ZuHarloxAudioProcessor::getNumPrograms() { return 1; }
int ZuHarloxAudioProcessor::getCurrentProgram() { return 0; }
void ZuHarloxAudioProcessor::setCurrentProgram (int) {}
const juce::String ZuHarloxAudioProcessor::getProgramName (int) { return {}; }
void ZuHarloxAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* ZuHarloxAudioProcessor::createEditor()
{
    // The caller takes ownership of the editor, as JUCE requires.
    return new ZuHarloxAudioProcessorEditor (*this, apvts);
}

// Accepts mono to mono and stereo to stereo only. Shifters and delay lines are created per input
// channel but used per output channel, so the two counts have to agree. A disabled main output is
// neither mono nor stereo and is refused.
bool ZuHarloxAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
void ZuHarloxAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // All seven values are read again from the tree, whichever one changed, so the same call can
    // also fill the whole cache from prepareToPlay.
    auto raw = [this] (const juce::String& id) { return apvts.getRawParameterValue (id)->load(); };

    loIntervalIndex.store ((int) raw (loIntervalID), std::memory_order_relaxed);
    hiIntervalIndex.store ((int) raw (hiIntervalID), std::memory_order_relaxed);
    loVolDb.store (raw (loVolID), std::memory_order_relaxed);
    hiVolDb.store (raw (hiVolID), std::memory_order_relaxed);
    inputDb.store (raw (inputID), std::memory_order_relaxed);
    mixPercent.store (raw (mixID), std::memory_order_relaxed);
    outputDb.store (raw (outputID), std::memory_order_relaxed);

    // The flag is raised after the indices are stored, and with the default sequentially
    // consistent order, so a block that sees it also sees the new intervals. Levels and mix need
    // no rebuild because they are read afresh for each block.
    if (parameterID == loIntervalID || parameterID == hiIntervalID)
        shiftersNeedRebuild.store (true);
}

ZuHarloxAudioProcessor::CachedParameters ZuHarloxAudioProcessor::getCachedParameters() const noexcept
{
    // Each value is loaded separately, so a change arriving meanwhile can leave old and new values
    // side by side. The order must match the fields of CachedParameters.
    return { loIntervalIndex.load (std::memory_order_relaxed), hiIntervalIndex.load (std::memory_order_relaxed),
             loVolDb.load (std::memory_order_relaxed),         hiVolDb.load (std::memory_order_relaxed),
             inputDb.load (std::memory_order_relaxed),         mixPercent.load (std::memory_order_relaxed),
             outputDb.load (std::memory_order_relaxed) };
}

//==============================================================================
void ZuHarloxAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState only writes the values that changed since the tree was installed; a restored tree
    // can hold text that does not match the value in effect (a missing, malformed or repeated
    // "value" attribute), so every parameter's value goes into the copy.
    auto state = apvts.copyState();
    for (const auto* id : kParameterOrder)
    {
        // Only the first child with this ID is updated, and an ID without a child is skipped. The
        // tree is a copy, so the live parameters are not touched.
        auto child = state.getChildWithProperty ("id", *id);
        if (child.isValid())
            child.setProperty ("value", apvts.getRawParameterValue (*id)->load(), nullptr);
    }

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void ZuHarloxAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto state = readStateBlock (data, sizeInBytes); state.isValid())
        apvts.replaceState (state);
}

//==============================================================================
bool ZuHarloxAudioProcessor::VoiceRatios::isValid() const noexcept
{
    // The finite test rejects NaN and infinity. The upper bound of 4 is two octaves up, which the
    // high voice would reach at index 23.
    auto valid = [] (float r) { return std::isfinite (r) && r > 0.0f && r <= 4.0f; };
    return valid (low) && valid (high);
}

// An index i stands for i + 1 semitones, down for the low voice and up for the high one, so index
// 0 is already one semitone and neither voice can be in unison with the input. Low index 11 gives
// 2^(-12/12) = 0.5; high index 6 gives 2^(7/12), about 1.498.
ZuHarloxAudioProcessor::VoiceRatios ZuHarloxAudioProcessor::computeVoiceRatios() const noexcept
{
    const auto lo = loIntervalIndex.load (std::memory_order_relaxed);
    const auto hi = hiIntervalIndex.load (std::memory_order_relaxed);
    return { std::exp2 ((float) (-(lo + 1)) / 12.0f), std::exp2 ((float) (hi + 1) / 12.0f) };
}

// Takes the larger delay of the two voices, read from the first channel since all channels are
// built alike. Both vectors must be non-empty, because front() is dereferenced unchecked. The
// result stays within 0 and half a second of samples, for example 24000 at 48 kHz.
int ZuHarloxAudioProcessor::computeLatency() const noexcept
{
    auto voiceLatency = [] (const FastRubberBandPitchShifter& shifter)
    {
        return juce::jmin ((juce::int64) shifter.getLatencySamples(), (juce::int64) (shifter.getSampleRate() / 2));
    };

    const auto latency = juce::jmax (voiceLatency (*loShifters.front()), voiceLatency (*hiShifters.front()));
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) (0.5 * sampleRate), latency);
}

void ZuHarloxAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // Written as a negated comparison so that NaN is rejected too. Returning here leaves any
    // earlier setup and its reported latency as they were.
    if (! (newSampleRate > 0.0) || samplesPerBlock < 1 || samplesPerBlock > maxHostBlockSize)
        return;

    sampleRate = newSampleRate;
    maxBlockSize = samplesPerBlock;

    // Has to run before computeVoiceRatios, which reads the cached indices rather than the
    // parameter tree.
    parameterChanged ({}, 0.0f);

    auto fail = [this]
    {
        latencySamples = 0;
        setLatencySamples (0);
    };

    const auto numChannels = getTotalNumInputChannels();
    if (numChannels < 1 || numChannels > maxChannels)
        return fail();

    const auto ratios = computeVoiceRatios();
    if (! ratios.isValid())
        return fail();

    // The old shifters go before the new ones are built, since they belong to the previous sample
    // rate and channel count.
    loShifters.clear();
    hiShifters.clear();

    try
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            // Each shifter is mono, so every channel gets its own pair at the same index in both
            // vectors.
            auto low = std::make_unique<FastRubberBandPitchShifter> ((int) sampleRate, 1, ratios.low);
            auto high = std::make_unique<FastRubberBandPitchShifter> ((int) sampleRate, 1, ratios.high);
            loShifters.push_back (std::move (low));
            hiShifters.push_back (std::move (high));
        }
    }
    catch (...)
    {
        // The shifter's constructor throws when it refuses a rate or ratio or cannot start its
        // stretcher. With both vectors empty, processBlock outputs silence instead of half a set
        // of voices.
        loShifters.clear();
        hiShifters.clear();
        return fail();
    }

    if (loShifters.empty() || hiShifters.empty())
        return fail();

    // Comes after the empty check because computeLatency reads the first shifter of each vector,
    // and before the delay lines, which are sized from it.
    latencySamples = computeLatency();

    dryDelayLines.clear();
    try
    {
        // The 128 spare samples let a later rebuild lengthen the delay a little without
        // reallocating. A latency of 4800 at 48 kHz gives room for 4928 samples.
        const auto maxDelay = juce::jmin (latencySamples + 128, (int) (2.0 * sampleRate));
        const juce::dsp::ProcessSpec processSpec { sampleRate, (juce::uint32) samplesPerBlock, 1 };

        for (int channel = 0; channel < numChannels; ++channel)
        {
            juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delayLine;
            // The order matters: prepare gives the line its channel, and setDelay clamps to the
            // current maximum, so the maximum has to be set first.
            delayLine.prepare (processSpec);
            delayLine.setMaximumDelayInSamples (maxDelay);
            delayLine.setDelay ((float) juce::jmax (0, juce::jmin (maxDelay - 1, latencySamples)));
            dryDelayLines.push_back (std::move (delayLine));
        }
    }
    catch (...)
    {
        // Without dry lines processBlock falls silent, so there is no delay left to report.
        dryDelayLines.clear();
        latencySamples = 0;
    }

    loVoiceBuffer.setSize (numChannels, samplesPerBlock, false, true, true);
    hiVoiceBuffer.setSize (numChannels, samplesPerBlock, false, true, true);

    // Reported last, so the host also gets the 0 set when the delay lines could not be allocated.
    setLatencySamples (latencySamples);
}

void ZuHarloxAudioProcessor::releaseResources()
{
    loVoiceBuffer.setSize (0, 0);
    hiVoiceBuffer.setSize (0, 0);
    dryDelayLines.clear();
    loShifters.clear();
    hiShifters.clear();
    latencySamples = 0;
}

//==============================================================================
void ZuHarloxAudioProcessor::rebuildShiftersIfRequested() noexcept
{
    // exchange clears the request as it reads it, so one change causes one rebuild, and a change
    // that arrives during the rebuild raises the flag again for the next block.
    if (! shiftersNeedRebuild.exchange (false))
        return;

    const auto numChannels = getTotalNumInputChannels();
    if (loShifters.empty() || hiShifters.empty() || dryDelayLines.empty()
        || numChannels < 1 || numChannels > maxChannels || ! (sampleRate > 0.0))
        return;

    const auto ratios = computeVoiceRatios();
    if (! ratios.isValid())
        return;

    try
    {
        // The new voices are built aside and moved in only when complete. If a constructor throws,
        // the catch below keeps it from leaving this noexcept function and the old voices go on
        // playing.
        std::vector<std::unique_ptr<FastRubberBandPitchShifter>> newLow, newHigh;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto low = std::make_unique<FastRubberBandPitchShifter> ((int) sampleRate, 1, ratios.low);
            auto high = std::make_unique<FastRubberBandPitchShifter> ((int) sampleRate, 1, ratios.high);
            newLow.push_back (std::move (low));
            newHigh.push_back (std::move (high));
        }

        if ((int) newLow.size() != numChannels || (int) newHigh.size() != numChannels)
            return;

        loShifters = std::move (newLow);
        hiShifters = std::move (newHigh);
        latencySamples = computeLatency();

        const auto numDelayLines = juce::jmin ((int) dryDelayLines.size(), numChannels);
        for (int channel = 0; channel < numDelayLines; ++channel)
        {
            // Only the delay length changes; the line keeps its stored samples and its capacity,
            // which is why the new latency is clamped to what prepareToPlay allotted.
            auto& delayLine = dryDelayLines[(size_t) channel];
            delayLine.setDelay ((float) juce::jlimit (0, delayLine.getMaximumDelayInSamples() - 1, latencySamples));
        }

        setLatencySamples (latencySamples);
    }
    catch (...)
    {
    }
}

ZuHarloxAudioProcessor::BlockGains ZuHarloxAudioProcessor::computeBlockGains() const noexcept
{
    BlockGains gains;
    // For a value that is not a finite number, a voice falls back to 0 and is muted, while input
    // and output fall back to 1 and leave the level alone.
    gains.lo = linearGain (loVolDb.load (std::memory_order_relaxed), 0.0f);
    gains.hi = linearGain (hiVolDb.load (std::memory_order_relaxed), 0.0f);
    gains.input = linearGain (inputDb.load (std::memory_order_relaxed), 1.0f);
    gains.output = linearGain (outputDb.load (std::memory_order_relaxed), 1.0f);

    const auto wet = juce::jlimit (0.0f, 1.0f, mixPercent.load (std::memory_order_relaxed) / 100.0f);
    // Dry and wet always add up to 1: a mix of 25 gives 0.25 wet and 0.75 dry. NaN passes through
    // jlimit and is replaced by fully wet.
    gains.wet = std::isfinite (wet) ? wet : 1.0f;
    gains.dry = 1.0f - gains.wet;
    return gains;
}

void ZuHarloxAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = getTotalNumOutputChannels();

    // Outputs beyond the inputs hold whatever the host left in them, so they are cleared before
    // anything else.
    for (auto channel = numInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, numSamples);

    if (numSamples <= 0)
        return;

    // Must precede the checks and pointers below, since it can replace the shifters.
    rebuildShiftersIfRequested();

    juce::ScopedNoDenormals noDenormals;

    const bool usable = numOutputs >= 1 && numSamples <= maxHostBlockSize
                     && ! loShifters.empty() && ! hiShifters.empty() && ! dryDelayLines.empty()
                     && (size_t) numOutputs <= loShifters.size() && (size_t) numOutputs <= hiShifters.size()
                     && (size_t) numOutputs <= dryDelayLines.size() && numOutputs <= buffer.getNumChannels();
    // Clears the outputs rather than passing the input through undelayed.
    if (! usable)
    {
        for (int channel = 0; channel < juce::jmin (numOutputs, buffer.getNumChannels()); ++channel)
            buffer.clear (channel, 0, numSamples);
        return;
    }

    // The voice buffers hold one chunk, not the whole host block. They were sized in
    // prepareToPlay, so the resize below is only needed if they are too small.
    const auto voiceLength = juce::jmin (maxBlockSize, numSamples);
    if (loVoiceBuffer.getNumChannels() < numOutputs || loVoiceBuffer.getNumSamples() < voiceLength
        || hiVoiceBuffer.getNumChannels() < numOutputs || hiVoiceBuffer.getNumSamples() < voiceLength)
    {
        loVoiceBuffer.setSize (numOutputs, voiceLength, false, true, true);
        hiVoiceBuffer.setSize (numOutputs, voiceLength, false, true, true);
    }

    const auto gains = computeBlockGains();

    for (int pos = 0; pos < numSamples;)
    {
        // Blocks longer than the prepared size are split: 1200 samples with a maximum of 512 run
        // as 512, 512 and 176. maxBlockSize is at least 1 once shifters exist, so the loop always
        // advances.
        const auto len = juce::jmin (numSamples - pos, maxBlockSize);

        for (int channel = 0; channel < numOutputs; ++channel)
            processChannel (buffer, channel, pos, len, gains);

        pos += len;
    }
}

void ZuHarloxAudioProcessor::processChannel (juce::AudioBuffer<float>& buffer, int channel, int pos, int len,
                                             const BlockGains& gains) noexcept
{
    float* loOut = loVoiceBuffer.getWritePointer (channel);
    float* hiOut = hiVoiceBuffer.getWritePointer (channel);
    auto& low = loShifters[(size_t) channel];
    auto& high = hiShifters[(size_t) channel];
    float* samples = buffer.getWritePointer (channel);

    if (samples == nullptr || loOut == nullptr || hiOut == nullptr || low == nullptr || high == nullptr)
    {
        buffer.clear (channel, pos, len);
        return;
    }

    // Only the host buffer is offset by pos; the voice buffers are refilled from their start for
    // each chunk.
    samples += pos;
    juce::FloatVectorOperations::multiply (samples, gains.input, len);

    // One NaN or infinity would poison the stretchers' and the delay line's history for good.
    for (int i = 0; i < len; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;

    // The shifters read the samples in place but write to their own buffers, so the input is still
    // intact for the dry line in the loop below.
    const float* in = samples;
    low->process (&in, &loOut, len);
    high->process (&in, &hiOut, len);

    auto& delayLine = dryDelayLines[(size_t) channel];

    for (int i = 0; i < len; ++i)
    {
        // Both calls are needed for every sample, as popSample moves the read position and
        // pushSample the write position. The push must also come before samples[i] is overwritten
        // with the result. The dry line is fed after the input gain, so that gain affects dry and
        // wet alike.
        const auto dry = delayLine.popSample (0);
        delayLine.pushSample (0, samples[i]);
        const auto wetSum = (loOut[i] * gains.lo) + (hiOut[i] * gains.hi);
        const auto y = ((dry * gains.dry) + (wetSum * gains.wet)) * gains.output;
        // The two voices are summed without scaling, so at 0 dB each the sum can reach twice full
        // scale, which is also where the output is clipped.
        samples[i] = juce::jlimit (-outputLimit, outputLimit, y);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The plugin wrapper that calls this takes ownership of the processor.
    return new ZuHarloxAudioProcessor();
}
