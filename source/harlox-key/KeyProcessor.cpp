#include "KeyProcessor.h"

#include "KeyEditor.h"

#include "Lv2Announcement.h"
#include "StateBlock.h"

const ZuHarloxKeyAudioProcessor::Program ZuHarloxKeyAudioProcessor::kPrograms[5] = {
    { "Third above", 4, 1, -60.0f, 0.0f },
    { "Third above, sixth below", 4, 1, 0.0f, 0.0f },
    { "Thirds both ways", 1, 1, 0.0f, 0.0f },
    { "Fifths", 3, 3, 0.0f, 0.0f },
    { "Octaves", 6, 6, 0.0f, 0.0f },
};

ZuHarloxKeyAudioProcessor::ZuHarloxKeyAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier (stateType), KeyParameters::createLayout())
{
}

ZuHarloxKeyAudioProcessor::~ZuHarloxKeyAudioProcessor() = default;

const juce::String ZuHarloxKeyAudioProcessor::getName() const { return "Harlox Key"; }

juce::AudioProcessorEditor* ZuHarloxKeyAudioProcessor::createEditor()
{
    return new ZuHarloxKeyAudioProcessorEditor (*this);
}

bool ZuHarloxKeyAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
int ZuHarloxKeyAudioProcessor::getNumPrograms() { return (int) std::size (kPrograms); }

const juce::String ZuHarloxKeyAudioProcessor::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, getNumPrograms()) ? kPrograms[index].name : "";
}

void ZuHarloxKeyAudioProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumPrograms()))
        return;

    currentProgram = index;
    const auto& program = kPrograms[index];
    const std::pair<const juce::String*, float> values[] = { { &loStepID, (float) program.loStep },
                                                             { &hiStepID, (float) program.hiStep },
                                                             { &loVolID, program.loVolDb },
                                                             { &hiVolID, program.hiVolDb } };
    for (const auto& [id, value] : values)
        if (auto* parameter = apvts.getParameter (*id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

//==============================================================================
void ZuHarloxKeyAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Every value goes into the copy: a restored tree can hold text that is not the value in effect.
    auto state = apvts.copyState();
    state.setProperty ("version", stateVersion, nullptr);
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto child = state.getChildWithProperty ("id", withId->paramID); child.isValid())
                child.setProperty ("value", raw (withId->paramID), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void ZuHarloxKeyAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Another product's state, or a format newer than this version knows, changes nothing.
    const auto state = readStateBlock (data, sizeInBytes);
    const auto version = state.getProperty ("version").toString();
    if (! state.hasType (stateType) || ! version.containsOnly ("0123456789") || version.length() > 4
        || version.getIntValue() < 1 || version.getIntValue() > stateVersion)
        return;

    apvts.replaceState (state);
    announceParameterValuesToLv2Host (*this);
}

//==============================================================================
KeyVoices::Harmony ZuHarloxKeyAudioProcessor::currentHarmony() const noexcept
{
    KeyVoices::Harmony harmony;
    harmony.key = juce::jlimit (0, 11, (int) raw (keyID));
    harmony.scale = (KeyHarmony::Scale) juce::jlimit (0, KeyHarmony::numScales - 1, (int) raw (scaleID));
    harmony.steps = { juce::jlimit (0, 6, (int) raw (loStepID)) + 2, juce::jlimit (0, 6, (int) raw (hiStepID)) + 2 };
    return harmony;
}

void ZuHarloxKeyAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    if (! (newSampleRate > 0.0) || samplesPerBlock < 1 || samplesPerBlock > VoiceMix::maxHostBlockSize)
        return;

    sampleRate = newSampleRate;
    maxBlockSize = samplesPerBlock;
    announceParameterValuesToLv2Host (*this);
    const auto numChannels = getTotalNumInputChannels();

    try
    {
        voices.prepare (sampleRate, numChannels, samplesPerBlock, currentHarmony());
    }
    catch (...)
    {
        voices.release();
        mix.release();
        setLatencySamples (0);
        return;
    }

    mix.prepare (sampleRate, numChannels, samplesPerBlock, voices.getLatencySamples(), voices.getChangeDelaySamples());
    setLatencySamples (mix.getLatencySamples());
}

void ZuHarloxKeyAudioProcessor::releaseResources()
{
    mix.release();
    voices.release();
}

void ZuHarloxKeyAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, false);
}

void ZuHarloxKeyAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, true);
}

void ZuHarloxKeyAudioProcessor::processAudio (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numOutputs = getTotalNumOutputChannels();
    if (! mix.acceptBlock (buffer, getTotalNumInputChannels(), numOutputs, voices.isPrepared() && numOutputs == voices.getNumChannels()))
        return;

    juce::ScopedNoDenormals noDenormals;

    const VoiceMix::Levels levels { raw (loVolID), raw (hiVolID), raw (inputID), raw (mixID), raw (outputID) };
    mix.beginBlock (levels, bypassed, numOutputs, juce::jmin (maxBlockSize, numSamples));
    const auto harmony = currentHarmony();

    for (int pos = 0; pos < numSamples;)
    {
        const auto len = juce::jmin (numSamples - pos, maxBlockSize);
        mix.advance (len);

        float* samples[KeyVoices::maxChannels] {};
        float* lo[KeyVoices::maxChannels] {};
        float* hi[KeyVoices::maxChannels] {};
        for (int channel = 0; channel < numOutputs; ++channel)
        {
            samples[channel] = buffer.getWritePointer (channel, pos);
            lo[channel] = mix.loVoice (channel);
            hi[channel] = mix.hiVoice (channel);
            mix.takeInput (channel, samples[channel], len);
        }

        voices.process (samples, lo, hi, len, harmony);

        for (int channel = 0; channel < numOutputs; ++channel)
            mix.mixChannel (channel, samples[channel], len);

        pos += len;
    }
}
