#include "ProcessorBase.h"

#include "Lv2Announcement.h"
#include "Parameters.h"
#include "StateBlock.h"

#include <stdexcept>

// The table is kept by reference, so it must outlive the processor.
ZuProcessorBase::ZuProcessorBase (const ProductSpec& productSpec, VoiceEngine& voices)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier (productSpec.stateType), productSpec.createLayout()),
      product (productSpec),
      engine (voices),
      currentProgram (productSpec.defaultProgram)
{
}

ZuProcessorBase::~ZuProcessorBase()
{
    // The parameter store's timer runs on the message thread, which in an LV2 or VST3 wrapper is the
    // wrapper's own. A host that lets the plug-in go from another thread would free the store under
    // a timer callback in progress (stopping a timer does not wait for one), so the message thread
    // is held until the store is gone.
    if (wrapperType == wrapperType_LV2 || wrapperType == wrapperType_VST3)
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
            messageThreadHeld.emplace();
}

bool ZuProcessorBase::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // Input and output must match, so mono in with stereo out is refused.
    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
int ZuProcessorBase::getNumPrograms()
{
    // A product without programs still reports one; its name is empty and selecting it changes
    // nothing.
    return juce::jmax (1, (int) product.programs.size());
}

const juce::String ZuProcessorBase::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, (int) product.programs.size()) ? product.programs[(size_t) index].name : "";
}

void ZuProcessorBase::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) product.programs.size()))
        return;

    // Set before the parameters, so that a host asking during their notifications gets the new
    // index.
    currentProgram = index;
    for (const auto& [id, value] : product.programs[(size_t) index].values)
        if (auto* parameter = apvts.getParameter (*id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

//==============================================================================
void ZuProcessorBase::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState only writes the values that changed since the tree was installed; a restored tree
    // can hold text that is not the value in effect (a missing, malformed or repeated "value"
    // attribute), so every parameter's value goes into the copy.
    auto state = apvts.copyState();
    if (product.stateVersion > 0)
        state.setProperty ("version", product.stateVersion, nullptr);
    for (const auto& parameter : product.parameters)
        if (auto child = state.getChildWithProperty ("id", *parameter.id); child.isValid())
            child.setProperty ("value", raw (*parameter.id), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void ZuProcessorBase::setStateInformation (const void* data, int sizeInBytes)
{
    auto state = readStateBlock (data, sizeInBytes);
    if (! state.isValid())
        return;

    // A versioned product's state is its own: another product's, or a format newer than this
    // version knows, changes nothing.
    if (product.stateVersion > 0)
    {
        const auto version = state.getProperty ("version").toString();
        if (! state.hasType (product.stateType) || ! version.containsOnly ("0123456789") || version.length() > 4
            || version.getIntValue() < 1 || version.getIntValue() > product.stateVersion)
            return;

        // A parameter the state's format did not store takes the value that format stands for, not
        // the one it holds now.
        for (const auto& parameter : product.parameters)
            if (parameter.addedInStateVersion > version.getIntValue())
            {
                auto child = state.getChildWithProperty ("id", *parameter.id);
                if (! child.isValid())
                {
                    child = juce::ValueTree ("PARAM");
                    child.setProperty ("id", *parameter.id, nullptr);
                    state.appendChild (child, nullptr);
                }
                child.setProperty ("value", parameter.valueInEarlierStates, nullptr);
            }
    }

    apvts.replaceState (state);
    announceParameterValuesToLv2Host (*this);
}

//==============================================================================
void ZuProcessorBase::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    if (! (sampleRate > 0.0) || samplesPerBlock < 1 || samplesPerBlock > VoiceMix::maxHostBlockSize)
        return;

    maxBlockSize = samplesPerBlock;
    announceParameterValuesToLv2Host (*this);
    updateVoices();

    const auto numChannels = getTotalNumInputChannels();
    try
    {
        if (numChannels < 1 || numChannels > maxChannels)
            throw std::invalid_argument ("unsupported channel count");
        engine.prepare (sampleRate, numChannels, samplesPerBlock);
    }
    catch (...)
    {
        // Silence and no latency until a preparation succeeds.
        engine.release();
        mix.release();
        setLatencySamples (0);
        return;
    }

    // Every level lands where a change of the voices set at the same time is heard.
    mix.prepare (sampleRate, numChannels, samplesPerBlock, engine.getNumVoices(),
                 juce::jlimit (0, (int) (0.5 * sampleRate), engine.getLatencySamples()), engine.getChangeDelaySamples());
    setLatencySamples (mix.getLatencySamples());
}

void ZuProcessorBase::releaseResources()
{
    resetMidi();
    mix.release();
    engine.release();
}

void ZuProcessorBase::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processAudio (buffer, midi, false);
}

void ZuProcessorBase::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processAudio (buffer, midi, true);
}

VoiceMix::Levels ZuProcessorBase::levels() const noexcept
{
    VoiceMix::Levels levels;
    levels.volDb = { raw (loVolID), raw (hiVolID) };
    levels.inputDb = raw (inputID);
    levels.mixPercent = raw (mixID);
    levels.outputDb = raw (outputID);
    return levels;
}

void ZuProcessorBase::processAudio (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool bypassed)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = getTotalNumOutputChannels();
    if (! mix.acceptBlock (buffer, getTotalNumInputChannels(), numChannels, engine.canProcess (numChannels)))
        return;

    juce::ScopedNoDenormals noDenormals;

    mix.beginBlock (levels(), bypassed, numChannels, juce::jmin (maxBlockSize, numSamples));
    updateVoices();

    // The block is cut where MIDI comes, so that each message acts from its own sample.
    auto event = midi.cbegin();
    const auto end = acceptsMidi() ? midi.cend() : event;
    auto sampleOf = [numSamples] (const juce::MidiMessageMetadata& m) { return juce::jlimit (0, numSamples - 1, m.samplePosition); };

    for (int pos = 0; pos < numSamples;)
    {
        if (event != end && sampleOf (*event) <= pos)
        {
            for (; event != end && sampleOf (*event) <= pos; ++event)
                handleMidi ((*event).data, (*event).numBytes);
            updateVoices();
        }

        auto len = juce::jmin (numSamples - pos, maxBlockSize);
        if (event != end)
            len = juce::jmin (len, sampleOf (*event) - pos);
        mix.advance (len);

        float* samples[maxChannels] {};
        float* const* voiceOut[VoiceEngine::maxVoices] {};
        for (int v = 0; v < engine.getNumVoices(); ++v)
            voiceOut[v] = mix.voice (v);
        for (int channel = 0; channel < numChannels; ++channel)
        {
            samples[channel] = buffer.getWritePointer (channel, pos);
            mix.takeInput (channel, samples[channel], len);
        }

        engine.process (samples, voiceOut, numChannels, len);

        for (int channel = 0; channel < numChannels; ++channel)
            mix.mixChannel (channel, samples[channel], len);

        pos += len;
    }
}
