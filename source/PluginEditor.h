/*
 * Declares the editor component, which holds a reference to the parameter tree owned by the
 * processor and so must not outlive the processor that created it.
 */
#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ZuHarloxAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    ZuHarloxAudioProcessorEditor (ZuHarloxAudioProcessor& processor, juce::AudioProcessorValueTreeState& valueTreeState);
    ~ZuHarloxAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::AudioProcessorValueTreeState& valueTreeState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZuHarloxAudioProcessorEditor)
};
