#include "PluginEditor.h"

ZuHarloxAudioProcessorEditor::ZuHarloxAudioProcessorEditor (ZuHarloxAudioProcessor& processor,
                                                            juce::AudioProcessorValueTreeState& state)
    : AudioProcessorEditor (processor), valueTreeState (state)
{
    setSize (600, 700);
}

ZuHarloxAudioProcessorEditor::~ZuHarloxAudioProcessorEditor() = default;

void ZuHarloxAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffc22116));
}

void ZuHarloxAudioProcessorEditor::resized()
{
}
