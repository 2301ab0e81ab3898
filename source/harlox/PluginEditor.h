#pragma once

#include "LookAndFeels.h"
#include "PluginProcessor.h"
#include "Readouts.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ZuHarloxAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Slider::Listener,
                                     public ZuReadoutOwner
{
public:
    ZuHarloxAudioProcessorEditor (ZuHarloxAudioProcessor& processor, juce::AudioProcessorValueTreeState& valueTreeState);
    ~ZuHarloxAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void sliderValueChanged (juce::Slider* slider) override;

    // Refreshes every read-out that is shown or whose control is under the pointer or held.
    void updateLabelText();

    static juce::String numberText (double value) { return ParameterSpec::numberText (value); }

    // The read-out classes under the names this editor's tests and fuzzer know them by.
    using HoverableSlider = ZuReadoutSlider;
    using HoverableLabel = ZuReadoutLabel;
    using LabelHoverArea = ZuReadoutHoverArea;

    void showReadout (ZuReadoutLabel& label) override;
    void readoutTyped (juce::Slider& slider, const juce::String& text) override;

private:
    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    juce::String valueText (const juce::Slider& slider);
    // The control's place in the parameters' order; 7 for a slider that is none of them.
    size_t controlIndex (const juce::Slider& slider) noexcept;

    HoverableSlider loIntervalSlider, loVolSlider, hiIntervalSlider, hiVolSlider, inputSlider, mixSlider, outputSlider;
    std::unique_ptr<Attachment> loIntervalAttachment, loVolAttachment, hiIntervalAttachment, hiVolAttachment,
        inputAttachment, mixAttachment, outputAttachment;
    HoverableLabel loIntervalLabel, loVolLabel, hiIntervalLabel, hiVolLabel, inputLabel, mixLabel, outputLabel;
    LabelHoverArea loIntervalHoverArea, loVolHoverArea, hiIntervalHoverArea, hiVolHoverArea, inputHoverArea,
        mixHoverArea, outputHoverArea;
    LargeKnobLookAndFeel largeKnobLookAndFeel;
    SmallKnobLookAndFeel smallKnobLookAndFeel;
    HorizontalSliderLookAndFeel horizontalSliderLookAndFeel;
    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::StringArray intervalNames { "minor 2nd", "Major 2nd", "minor 3rd",  "Major 3rd", "Perfect 4th", "Tri-tone",
                                      "Perfect 5th", "minor 6th", "Major 6th", "minor 7th", "Major 7th", "Perfect Octave" };

    // The seven controls in their fixed order, for the loops over all of them.
    struct Control
    {
        HoverableSlider& slider;
        std::unique_ptr<Attachment>& attachment;
        HoverableLabel& label;
        LabelHoverArea& hoverArea;
    };
    std::array<Control, 7> controls() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZuHarloxAudioProcessorEditor)
};
