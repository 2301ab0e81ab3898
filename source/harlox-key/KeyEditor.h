#pragma once

#include "KeyProcessor.h"
#include "LookAndFeels.h"
#include "Readouts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// Harlox Key's editor in Harlox's look: the key and the scale, each voice's step and level, input,
// mix and output, with Harlox's read-outs and typed entry, and the notes heard and sung now (and,
// where a keyboard steers the voices, its mode and the keys it holds).
class ZuHarloxKeyAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        public ZuReadoutOwner,
                                        private juce::Slider::Listener,
                                        private juce::Timer
{
public:
    static constexpr int numControls = 9;

    enum class Kind
    {
        largeKnob,
        smallKnob,
        slider
    };

    struct Place
    {
        const juce::String* parameterID;
        Kind kind;
        juce::Rectangle<int> bounds;
    };
    // In the parameters' order; the background picture leaves the ground plain under each.
    static const Place kPlaces[numControls];
    // The panel of the notes heard and sung.
    static const juce::Rectangle<int> kNotePanel;

    explicit ZuHarloxKeyAudioProcessorEditor (ZuHarloxKeyAudioProcessor& audioProcessor);
    ~ZuHarloxKeyAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void showReadout (ZuReadoutLabel& label) override;
    void readoutTyped (juce::Slider& slider, const juce::String& text) override;

    // Refreshes every read-out that is shown or whose control is under the pointer or held.
    void updateReadouts();
    // Reads the notes the voices play now; the timer calls it while the editor is open.
    void refreshNotes();

    struct Control
    {
        explicit Control (ZuReadoutOwner* owner);

        ZuReadoutSlider slider;
        ZuReadoutLabel readout;
        ZuReadoutHoverArea hoverArea;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };
    Control& control (const juce::String& parameterID);

    // The notes' read-out: 0 the low voice, 1 the note heard, 2 the high voice; then the key and
    // scale, or the keyboard's mode and the keys held.
    const juce::Label& noteLabel (int index) const { return notes[(size_t) index]; }
    const juce::Label& keyLabel() const { return key; }

private:
    void sliderValueChanged (juce::Slider*) override;
    void timerCallback() override;
    juce::String readoutText (size_t index) const;
    juce::RangedAudioParameter& parameter (size_t index) const;

    juce::AudioProcessorValueTreeState& valueTreeState;
    const KeyVoices& voices;
    const ZuHarloxKeyAudioProcessor& keyboard; // the keys held
    LargeKnobLookAndFeel largeKnobLookAndFeel;
    SmallKnobLookAndFeel smallKnobLookAndFeel;
    HorizontalSliderLookAndFeel horizontalSliderLookAndFeel;
    std::array<std::unique_ptr<Control>, numControls> controls;
    std::array<juce::Label, 3> notes;
    juce::Label key;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZuHarloxKeyAudioProcessorEditor)
};
