/*
 * Ties the product's spec and its harmony voices to the shared processor base, and translates
 * parameter values into the harmony to play.
 */
#include "KeyProcessor.h"

#include "KeyEditor.h"

// The base is constructed before voices, so its constructor may keep this reference but not use
// the object.
ZuHarloxKeyAudioProcessor::ZuHarloxKeyAudioProcessor() : ZuProcessorBase (keySpec(), voices) {}

juce::AudioProcessorEditor* ZuHarloxKeyAudioProcessor::createEditor()
{
    return new ZuHarloxKeyAudioProcessorEditor (*this);
}

void ZuHarloxKeyAudioProcessor::updateVoices() noexcept
{
    KeyVoices::Harmony harmony;
    harmony.key = juce::jlimit (0, 11, (int) raw (keyID));
    harmony.scale = (KeyHarmony::Scale) juce::jlimit (0, KeyHarmony::numScales - 1, (int) raw (scaleID));
    // Limits the index before adding 2: index 4 becomes 6, a sixth.
    harmony.steps = { juce::jlimit (0, 6, (int) raw (loStepID)) + 2, juce::jlimit (0, 6, (int) raw (hiStepID)) + 2 };
    voices.setHarmony (harmony);
}
