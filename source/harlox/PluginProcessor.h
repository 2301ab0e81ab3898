#pragma once

#include "HarloxParameters.h"
#include "ProcessorBase.h"
#include "VoiceShifters.h"

// Harlox: a low and a high pitch-shifted voice at fixed intervals, mixed against the
// latency-aligned dry signal.
class ZuHarloxAudioProcessor : public ZuProcessorBase
{
public:
    ZuHarloxAudioProcessor();

    // From an interval change until both voices play the intervals last set; false while unprepared.
    bool isIntervalChangePending() const noexcept;
    // For tests and benchmarks: the voices' shifters.
    const VoiceShifters& getVoices() const noexcept { return voices; }

    juce::AudioProcessorEditor* createEditor() override;

private:
    void updateVoices() noexcept override;

    VoiceShifters voices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZuHarloxAudioProcessor)
};
