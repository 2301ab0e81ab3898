#pragma once

#include "KeyProcessor.h"
#include "LookAndFeels.h"
#include "Readouts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// Harlox Key's editor in Harlox's look: the key and the scale, a strip per voice (step, level, pan,
// formant), the keyboard's mode and latch, humanize, input, mix and output, with Harlox's read-outs
// and typed entry; every choice's value shown under its caption; the note sung now and each
// sounding voice's (and, where a keyboard steers the voices, its mode and the keys it holds).
class ZuHarloxKeyAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        public ZuReadoutOwner,
                                        private juce::Slider::Listener,
                                        private juce::Timer
{
public:
    static constexpr int numControls = 24;
    static constexpr int editorWidth = 960, editorHeight = 640;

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
    // The panel of the notes sung and played.
    static const juce::Rectangle<int> kNotePanel;
    // A control's read-out: above it, wide enough for its longest text.
    static juce::Rectangle<int> readoutBounds (const Place& place);
    // A choice's value, shown all the time under its caption.
    static juce::Rectangle<int> valueBounds (const Place& place);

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
        std::unique_ptr<juce::Label> value; // a choice's, shown all the time; none for a number
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };
    Control& control (const juce::String& parameterID);

    // The notes' read-out, a column each: 0 the note sung, 1 + v voice v's (0 low, 1 high, 2 and 3
    // voices 3 and 4; shown while the voice is on), with its caption; then the key and scale, or the
    // keyboard's mode and the keys held.
    static constexpr int numNoteColumns = 1 + KeyVoices::numVoices;
    const juce::Label& noteLabel (int column) const { return notes[(size_t) column]; }
    const juce::Label& noteCaption (int column) const { return noteCaptions[(size_t) column]; }
    const juce::Label& keyLabel() const { return key; }

private:
    void sliderValueChanged (juce::Slider*) override;
    void timerCallback() override;
    juce::String readoutText (size_t index) const;
    void updateValues();
    void layoutNotes();
    juce::RangedAudioParameter& parameter (size_t index) const;

    juce::AudioProcessorValueTreeState& valueTreeState;
    const KeyVoices& voices;
    const ZuHarloxKeyAudioProcessor& keyboard; // the keys held
    LargeKnobLookAndFeel largeKnobLookAndFeel;
    SmallKnobLookAndFeel smallKnobLookAndFeel;
    HorizontalSliderLookAndFeel horizontalSliderLookAndFeel;
    std::array<std::unique_ptr<Control>, numControls> controls;
    std::array<juce::Label, numNoteColumns> notes, noteCaptions;
    juce::Label key;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZuHarloxKeyAudioProcessorEditor)
};
