/*
 * Draws the plugin window as one solid colour at a fixed starting size, with no child components
 * to lay out.
 */
#include "PluginEditor.h"

ZuHarloxAudioProcessorEditor::ZuHarloxAudioProcessorEditor (ZuHarloxAudioProcessor& audioProcessor,
                                                            juce::AudioProcessorValueTreeState& state)
    : AudioProcessorEditor (audioProcessor), valueTreeState (state)
{
    // JUCE expects an editor to have its size before the constructor returns.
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
