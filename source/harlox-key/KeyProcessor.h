#pragma once

#include "KeyParameters.h"
#include "KeyVoicesWorker.h"
#include "MidiHarmony.h"
#include "ProcessorBase.h"

#include <atomic>
#include <bitset>

// Harlox Key: hears the sung note and adds up to four voices a chosen number of steps away in the
// song's key and scale, or on the notes or the chord held on a keyboard, each at its level, place and
// formant, mixed against the latency-aligned dry signal.
class ZuHarloxKeyAudioProcessor : public ZuProcessorBase
{
public:
    ZuHarloxKeyAudioProcessor();

    juce::AudioProcessorEditor* createEditor() override;

    // For the editor's read-out and tests: what the voices play now, and the chord in effect from
    // the keyboard (bit n for MIDI note n). Any thread.
    const KeyVoices& getVoices() const noexcept { return voices.getVoices(); }
    const KeyVoicesWorker& getVoicesWorker() const noexcept { return voices; }
    std::bitset<128> getKeyboardChord() const noexcept;

private:
    void updateVoices() noexcept override;
    VoiceMix::Levels levels() const noexcept override;
    void handleMidi (const std::uint8_t* data, int numBytes) noexcept override;
    void resetMidi() noexcept override;

    KeyVoicesWorker voices;
    MidiHarmony keyboard;
    std::atomic<std::uint64_t> chordLow { 0 }, chordHigh { 0 }; // notes 0 ... 63 and 64 ... 127

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZuHarloxKeyAudioProcessor)
};
