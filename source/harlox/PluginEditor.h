#pragma once

#include "LookAndFeels.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ZuHarloxAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Slider::Listener
{
public:
    ZuHarloxAudioProcessorEditor (ZuHarloxAudioProcessor& processor, juce::AudioProcessorValueTreeState& valueTreeState);
    ~ZuHarloxAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void sliderValueChanged (juce::Slider* slider) override;

    // Refreshes every read-out that is shown or whose control is under the pointer or held.
    void updateLabelText();

    // A gain or mix read-out's number: two decimals, and "0.00" for anything that rounds to zero.
    static juce::String numberText (double value);

    class HoverableLabel;

    // A control that shows its read-out while the pointer is over it or a drag is under way.
    class HoverableSlider : public juce::Slider
    {
    public:
        HoverableSlider (ZuHarloxAudioProcessorEditor* owner, HoverableLabel* label);
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        ZuHarloxAudioProcessorEditor* owner;
        HoverableLabel* label;
    };

    // The value read-out above a control; clicking it lets the user type a value.
    class HoverableLabel : public juce::Label
    {
    public:
        HoverableLabel (ZuHarloxAudioProcessorEditor* owner, juce::Slider* slider);
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void textWasEdited() override;
        void editorShown (juce::TextEditor*) override;
        void editorAboutToBeHidden (juce::TextEditor*) override;

        ZuHarloxAudioProcessorEditor* owner;
        juce::Slider* slider;
    };

    // Invisible region at a read-out's place, so pointing there shows the hidden read-out.
    class LabelHoverArea : public juce::Component
    {
    public:
        LabelHoverArea (ZuHarloxAudioProcessorEditor* owner, HoverableLabel* label);
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

        ZuHarloxAudioProcessorEditor* owner;
        HoverableLabel* label;
    };

private:
    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void showLabel (HoverableLabel& label);
    juce::String valueText (const juce::Slider& slider) const;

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
