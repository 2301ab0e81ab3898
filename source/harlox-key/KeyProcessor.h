#pragma once

#include "KeyParameters.h"
#include "KeyVoices.h"
#include "ProcessorBase.h"

// Harlox Key: hears the sung note and adds a low and a high voice a chosen number of steps away in
// the song's key and scale, mixed against the latency-aligned dry signal.
class ZuHarloxKeyAudioProcessor : public ZuProcessorBase
{
public:
    ZuHarloxKeyAudioProcessor();

    juce::AudioProcessorEditor* createEditor() override;

    // For the editor's read-out and tests: what the voices play now.
    const KeyVoices& getVoices() const noexcept { return voices; }

private:
    void updateVoices() noexcept override;

    KeyVoices voices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZuHarloxKeyAudioProcessor)
};
