#pragma once

#include "KeyParameters.h"
#include "KeyVoices.h"
#include "ProcessorBase.h"

// Harlox Key: hears the sung note and adds up to four voices a chosen number of steps away in the
// song's key and scale, each at its level, place and formant, mixed against the latency-aligned dry
// signal.
class ZuHarloxKeyAudioProcessor : public ZuProcessorBase
{
public:
    ZuHarloxKeyAudioProcessor();

    juce::AudioProcessorEditor* createEditor() override;

    // For the editor's read-out and tests: what the voices play now.
    const KeyVoices& getVoices() const noexcept { return voices; }

private:
    void updateVoices() noexcept override;
    VoiceMix::Levels levels() const noexcept override;

    KeyVoices voices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZuHarloxKeyAudioProcessor)
};
