/*
 * Gathers the parameters and the keyboard's state into one harmony and hands it to the voices'
 * worker. MIDI bytes go into the keyboard object; updateVoices brings that up to date, reads held
 * notes or pitch classes from it as the harmony source asks, and publishes its chord through two
 * atomics, from which getKeyboardChord puts it together again.
 */
#include "KeyProcessor.h"

#include "KeyEditor.h"

// The base is constructed before the member voices, so its constructor must not call into them
// yet.
ZuHarloxKeyAudioProcessor::ZuHarloxKeyAudioProcessor() : ZuProcessorBase (keySpec(), voices) {}

juce::AudioProcessorEditor* ZuHarloxKeyAudioProcessor::createEditor()
{
    return new ZuHarloxKeyAudioProcessorEditor (*this);
}

std::bitset<128> ZuHarloxKeyAudioProcessor::getKeyboardChord() const noexcept
{
    const std::bitset<128> low (chordLow.load (std::memory_order_relaxed)), high (chordHigh.load (std::memory_order_relaxed));
    return low | (high << 64);
}

void ZuHarloxKeyAudioProcessor::handleMidi (const std::uint8_t* data, int numBytes) noexcept
{
    keyboard.handle (data, numBytes);
}

void ZuHarloxKeyAudioProcessor::resetMidi() noexcept
{
    keyboard.reset();
}

void ZuHarloxKeyAudioProcessor::updateVoices() noexcept
{
    KeyVoices::Harmony harmony;
    harmony.key = juce::jlimit (0, 11, (int) raw (keyID));
    harmony.scale = (KeyHarmony::Scale) juce::jlimit (0, KeyHarmony::numScales - 1, (int) raw (scaleID));
    // Signed steps, negative below the sung note: low index 4 gives -6, a sixth below, and high
    // index 1 gives 3, a third above.
    harmony.steps = { -(juce::jlimit (0, 6, (int) raw (loStepID)) + 2), juce::jlimit (0, 6, (int) raw (hiStepID)) + 2,
                      signedStepFor ((int) raw (v3StepID)), signedStepFor ((int) raw (v4StepID)) };
    const juce::String* formants[] = { &loFormantID, &hiFormantID, &v3FormantID, &v4FormantID };
    for (size_t v = 0; v < std::size (formants); ++v)
        harmony.formants[v] = juce::jlimit (-12.0f, 12.0f, raw (*formants[v]));
    harmony.humanize = juce::jlimit (0.0f, 1.0f, raw (humanizeID) / 100.0f);
    harmony.source = (KeyVoices::Source) juce::jlimit (0, 2, (int) raw (harmonyID));

    // A voice whose step is Off takes no key.
    keyboard.update (raw (latchID) >= 0.5f, { true, true, harmony.steps[2] != 0, harmony.steps[3] != 0 });
    // With the key as source neither branch runs, and the notes and chord keep their defaults.
    if (harmony.source == KeyVoices::Source::midiNotes)
        for (size_t v = 0; v < KeyVoices::numVoices; ++v)
            harmony.heldNotes[v] = keyboard.getVoiceNotes()[v];
    else if (harmony.source == KeyVoices::Source::midiChord)
        harmony.chord = keyboard.getPitchClasses();

    const auto chord = keyboard.getChord();
    // to_ullong throws if a bit above 63 is set, hence the mask. Note 69 becomes bit 5 of
    // chordHigh.
    chordLow.store ((chord & std::bitset<128> (~0ull)).to_ullong(), std::memory_order_relaxed);
    chordHigh.store ((chord >> 64).to_ullong(), std::memory_order_relaxed);
    voices.setHarmony (harmony);
    voices.setOffline (isNonRealtime());
}

VoiceMix::Levels ZuHarloxKeyAudioProcessor::levels() const noexcept
{
    auto levels = ZuProcessorBase::levels();
    levels.volDb = { raw (loVolID), raw (hiVolID), raw (v3VolID), raw (v4VolID) };
    levels.pan = { raw (loPanID), raw (hiPanID), raw (v3PanID), raw (v4PanID) };
    return levels;
}
