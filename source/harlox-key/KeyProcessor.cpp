#include "KeyProcessor.h"

#include "KeyEditor.h"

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
    harmony.steps = { -(juce::jlimit (0, 6, (int) raw (loStepID)) + 2), juce::jlimit (0, 6, (int) raw (hiStepID)) + 2,
                      signedStepFor ((int) raw (v3StepID)), signedStepFor ((int) raw (v4StepID)) };
    const juce::String* formants[] = { &loFormantID, &hiFormantID, &v3FormantID, &v4FormantID };
    for (size_t v = 0; v < std::size (formants); ++v)
        harmony.formants[v] = juce::jlimit (-12.0f, 12.0f, raw (*formants[v]));
    harmony.humanize = juce::jlimit (0.0f, 1.0f, raw (humanizeID) / 100.0f);
    voices.setHarmony (harmony);
}

VoiceMix::Levels ZuHarloxKeyAudioProcessor::levels() const noexcept
{
    auto levels = ZuProcessorBase::levels();
    levels.volDb = { raw (loVolID), raw (hiVolID), raw (v3VolID), raw (v4VolID) };
    levels.pan = { raw (loPanID), raw (hiPanID), raw (v3PanID), raw (v4PanID) };
    return levels;
}
