#include "PluginProcessor.h"

#include "Lv2Announcement.h"
#include "PluginEditor.h"
#include "StateBlock.h"

#include <cmath>

namespace
{
constexpr int maxChannels = 32;

const juce::String* const kParameterOrder[] = { &loIntervalID, &loVolID, &hiIntervalID, &hiVolID,
                                                &inputID, &mixID, &outputID };
} // namespace

ZuHarloxAudioProcessor::ZuHarloxAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier ("PARAMS"), createParameterLayout())
{
    for (const auto* id : kParameterOrder)
        apvts.addParameterListener (*id, this);
}

ZuHarloxAudioProcessor::~ZuHarloxAudioProcessor()
{
    for (const auto* id : kParameterOrder)
        apvts.removeParameterListener (*id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout ZuHarloxAudioProcessor::createParameterLayout()
{
    juce::StringArray intervalChoices;
    for (const auto* name : kIntervals)
        intervalChoices.add (name);

    auto gainParameter = [] (const juce::String& id, const juce::String& name, float min, float max, float def)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, min, max, def);
    };

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { loIntervalID, 1 },
                                                                        "Low Interval", intervalChoices, 11,
                                                                        juce::AudioParameterChoiceAttributes()));
    parameters.push_back (gainParameter (loVolID, "Low Vol", -60.0f, 12.0f, 0.0f));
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
    return new ZuHarloxAudioProcessorEditor (*this, apvts);
}

bool ZuHarloxAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
void ZuHarloxAudioProcessor::parameterChanged (const juce::String&, float)
{
    auto raw = [this] (const juce::String& id) { return apvts.getRawParameterValue (id)->load(); };

    loIntervalIndex.store ((int) raw (loIntervalID), std::memory_order_relaxed);
    hiIntervalIndex.store ((int) raw (hiIntervalID), std::memory_order_relaxed);
    loVolDb.store (raw (loVolID), std::memory_order_relaxed);
    hiVolDb.store (raw (hiVolID), std::memory_order_relaxed);
    inputDb.store (raw (inputID), std::memory_order_relaxed);
    mixPercent.store (raw (mixID), std::memory_order_relaxed);
    outputDb.store (raw (outputID), std::memory_order_relaxed);
}

ZuHarloxAudioProcessor::CachedParameters ZuHarloxAudioProcessor::getCachedParameters() const noexcept
{
    return { loIntervalIndex.load (std::memory_order_relaxed), hiIntervalIndex.load (std::memory_order_relaxed),
             loVolDb.load (std::memory_order_relaxed),         hiVolDb.load (std::memory_order_relaxed),
             inputDb.load (std::memory_order_relaxed),         mixPercent.load (std::memory_order_relaxed),
             outputDb.load (std::memory_order_relaxed) };
}

bool ZuHarloxAudioProcessor::isIntervalChangePending() const noexcept
{
    return voices.isPrepared()
        && (voices.isChangePending() || loIntervalIndex.load() != voices.getInterval (0)
            || hiIntervalIndex.load() != voices.getInterval (1));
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
    {
        apvts.replaceState (state);
        announceParameterValuesToLv2Host (*this);
    }
}

//==============================================================================
void ZuHarloxAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    if (! (newSampleRate > 0.0) || samplesPerBlock < 1 || samplesPerBlock > VoiceMix::maxHostBlockSize)
        return;

    sampleRate = newSampleRate;
    maxBlockSize = samplesPerBlock;

    parameterChanged ({}, 0.0f);
    announceParameterValuesToLv2Host (*this);

    auto fail = [this]
    {
        latencySamples = 0;
        setLatencySamples (0);
    };

    const auto numChannels = getTotalNumInputChannels();
    if (numChannels < 1 || numChannels > maxChannels)
        return fail();

    try
    {
        voices.prepare ((int) sampleRate, numChannels, samplesPerBlock, loIntervalIndex.load(), hiIntervalIndex.load(),
                        (int) std::lround (LevelRamps::rampSeconds * sampleRate));
    }
    catch (...)
    {
        voices.release();
        return fail();
    }

    // Every parameter lands where an interval change set at the same time is heard.
    mix.prepare (sampleRate, numChannels, samplesPerBlock,
                 juce::jlimit (0, (int) (0.5 * sampleRate), voices.getLatencySamples()), voices.getChangeDelaySamples());
    latencySamples = mix.getLatencySamples();

    setLatencySamples (latencySamples);
}

void ZuHarloxAudioProcessor::releaseResources()
{
    mix.release();
    voices.release();
    latencySamples = 0;
}

//==============================================================================
void ZuHarloxAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, false);
}

void ZuHarloxAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, true);
}

void ZuHarloxAudioProcessor::processAudio (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numOutputs = getTotalNumOutputChannels();
    if (! mix.acceptBlock (buffer, getTotalNumInputChannels(), numOutputs, voices.isPrepared() && numOutputs <= voices.getNumChannels()))
        return;

    juce::ScopedNoDenormals noDenormals;

    const VoiceMix::Levels levels { loVolDb.load (std::memory_order_relaxed), hiVolDb.load (std::memory_order_relaxed),
                                    inputDb.load (std::memory_order_relaxed), mixPercent.load (std::memory_order_relaxed),
                                    outputDb.load (std::memory_order_relaxed) };
    mix.beginBlock (levels, bypassed, numOutputs, juce::jmin (maxBlockSize, numSamples));

    const auto loInterval = loIntervalIndex.load (std::memory_order_relaxed);
    const auto hiInterval = hiIntervalIndex.load (std::memory_order_relaxed);

    for (int pos = 0; pos < numSamples;)
    {
        const auto len = juce::jmin (numSamples - pos, maxBlockSize);

        mix.advance (len);
        voices.beginBlock (loInterval, hiInterval, len, isNonRealtime());
        for (int channel = 0; channel < numOutputs; ++channel)
            processChannel (buffer, channel, pos, len);
        voices.endBlock();

        pos += len;
    }
}

void ZuHarloxAudioProcessor::processChannel (juce::AudioBuffer<float>& buffer, int channel, int pos, int len) noexcept
{
    float* samples = buffer.getWritePointer (channel);
    if (samples == nullptr)
    {
        buffer.clear (channel, pos, len);
        return;
    }

    samples += pos;
    mix.takeInput (channel, samples, len);
    voices.processChannel (channel, samples, mix.loVoice (channel), mix.hiVoice (channel));
    mix.mixChannel (channel, samples, len);
}
