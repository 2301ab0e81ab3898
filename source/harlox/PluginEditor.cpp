/*
 * Draws the background and lays out seven sliders, each with a read-out label and a hover area.
 * Whatever belongs to one control is matched by index, so kControls, controls() and the parameters
 * of harloxSpec() must keep one order. A slider that moves reaches sliderValueChanged, which
 * rewrites the labels in use. Typed text comes in through readoutTyped, which turns it into a
 * number and sets the slider, and the slider's attachment carries that to the parameter.
 */
#include "PluginEditor.h"

#include "BinaryData.h"


namespace
{
struct ControlPlace
{
    // An address, not a copy: the ID strings are globals of another source file and may not be
    // constructed yet when kControls is.
    const juce::String* parameterID;
    juce::Slider::SliderStyle style;
    const char* suffix; // the slider's own value suffix; the High Volume knob has none
    juce::Rectangle<int> bounds;
};

// Reordering these rows alone would attach sliders to the wrong parameters. Bounds are in pixels
// of the 600 by 700 editor.
const ControlPlace kControls[7] = {
    { &loIntervalID, juce::Slider::RotaryVerticalDrag, nullptr, { 22, 132, 138, 138 } },
    { &loVolID, juce::Slider::RotaryVerticalDrag, " dB", { 182, 172, 63, 63 } },
    { &hiIntervalID, juce::Slider::RotaryVerticalDrag, nullptr, { 440, 132, 138, 138 } },
    { &hiVolID, juce::Slider::RotaryVerticalDrag, nullptr, { 356, 172, 63, 63 } },
    { &inputID, juce::Slider::LinearHorizontal, " dB", { 20, 640, 174, 17 } },
    { &mixID, juce::Slider::LinearHorizontal, " %", { 213, 640, 174, 17 } },
    { &outputID, juce::Slider::LinearHorizontal, " dB", { 406, 640, 174, 17 } },
};
} // namespace

void ZuHarloxAudioProcessorEditor::readoutTyped (juce::Slider& slider, const juce::String& typed)
{
    const auto index = controlIndex (slider);
    if (index >= 7)
        return;
    // The synchronous notification lets the attachment and the label follow before this returns.
    // The slider limits the value to its range: 20 typed for Low Vol becomes 12.
    if (const auto value = harloxSpec().typedValue (harloxSpec().parameters[index], typed))
        slider.setValue (*value, juce::sendNotificationSync);
}

size_t ZuHarloxAudioProcessorEditor::controlIndex (const juce::Slider& slider) noexcept
{
    auto all = controls();
    // Compares addresses, which works because each Control refers to the member slider itself.
    // With no match, find_if gives the end, so the difference is 7.
    return (size_t) (std::find_if (all.begin(), all.end(), [&] (const Control& c) { return &c.slider == &slider; })
                     - all.begin());
}

//==============================================================================
ZuHarloxAudioProcessorEditor::ZuHarloxAudioProcessorEditor (ZuHarloxAudioProcessor& audioProcessor,
                                                            juce::AudioProcessorValueTreeState& state)
    : AudioProcessorEditor (audioProcessor),
      loIntervalSlider (this, &loIntervalLabel), loVolSlider (this, &loVolLabel),
      hiIntervalSlider (this, &hiIntervalLabel), hiVolSlider (this, &hiVolLabel), inputSlider (this, &inputLabel),
      mixSlider (this, &mixLabel), outputSlider (this, &outputLabel),
      loIntervalLabel (this, &loIntervalSlider), loVolLabel (this, &loVolSlider), hiIntervalLabel (this, &hiIntervalSlider),
      hiVolLabel (this, &hiVolSlider), inputLabel (this, &inputSlider), mixLabel (this, &mixSlider),
      outputLabel (this, &outputSlider),
      loIntervalHoverArea (this, &loIntervalLabel), loVolHoverArea (this, &loVolLabel),
      hiIntervalHoverArea (this, &hiIntervalLabel), hiVolHoverArea (this, &hiVolLabel),
      inputHoverArea (this, &inputLabel), mixHoverArea (this, &mixLabel), outputHoverArea (this, &outputLabel),
      valueTreeState (state)
{
    // One entry per element of controls(), in the same order.
    juce::LookAndFeel* lookAndFeels[7] = { &largeKnobLookAndFeel, &smallKnobLookAndFeel, &largeKnobLookAndFeel,
                                           &smallKnobLookAndFeel, &horizontalSliderLookAndFeel,
                                           &horizontalSliderLookAndFeel, &horizontalSliderLookAndFeel };
    auto all = controls();

    for (size_t i = 0; i < all.size(); ++i)
    {
        auto& [slider, attachment, label, hoverArea] = all[i];
        const auto& info = kControls[i];

        Readouts::addControl (*this, slider, label, hoverArea, info.style, *lookAndFeels[i]);
        // This affects only the slider's own text. The label gets its unit from readoutText, so a
        // null suffix still leaves "dB" in the High Vol read-out.
        if (info.suffix != nullptr)
            slider.setTextValueSuffix (info.suffix);
        attachment = std::make_unique<Attachment> (valueTreeState, *info.parameterID, slider);
    }

    // Added after every attachment exists: building one sets its slider's value, and listening
    // earlier would run label updates over half-built controls.
    for (auto& control : all)
        control.slider.addListener (this);

    // Comes last because it calls resized(), which places all the controls.
    setSize (600, 700);
}

ZuHarloxAudioProcessorEditor::~ZuHarloxAudioProcessorEditor()
{
    // Sliders outlive the look-and-feels declared after them, so detach everything first.
    auto all = controls();
    for (auto& control : all)
        control.slider.removeListener (this);
    for (auto& control : all)
        control.slider.setLookAndFeel (nullptr);
}

// The elements hold references to the members, so a copy of the array still acts on the real
// controls, and none may outlive the editor.
std::array<ZuHarloxAudioProcessorEditor::Control, 7> ZuHarloxAudioProcessorEditor::controls() noexcept
{
    return { { { loIntervalSlider, loIntervalAttachment, loIntervalLabel, loIntervalHoverArea },
               { loVolSlider, loVolAttachment, loVolLabel, loVolHoverArea },
               { hiIntervalSlider, hiIntervalAttachment, hiIntervalLabel, hiIntervalHoverArea },
               { hiVolSlider, hiVolAttachment, hiVolLabel, hiVolHoverArea },
               { inputSlider, inputAttachment, inputLabel, inputHoverArea },
               { mixSlider, mixAttachment, mixLabel, mixHoverArea },
               { outputSlider, outputAttachment, outputLabel, outputHoverArea } } };
}

void ZuHarloxAudioProcessorEditor::paint (juce::Graphics& g)
{
    // ImageCache keeps the decoded picture between repaints, so the PNG is not decoded each time.
    const auto image = juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);
    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat());
}

void ZuHarloxAudioProcessorEditor::resized()
{
    auto all = controls();
    for (size_t i = 0; i < all.size(); ++i)
    {
        all[i].slider.setBounds (kControls[i].bounds);
        // The label is placed first because the hover area copies its bounds.
        all[i].label.setBounds (Readouts::boundsAbove (kControls[i].bounds));
        all[i].hoverArea.setBounds (all[i].label.getBounds());
    }
}

void ZuHarloxAudioProcessorEditor::sliderValueChanged (juce::Slider*)
{
    // The slider that moved does not matter here: updateLabelText picks the labels by visibility
    // and mouse state.
    updateLabelText();
}

juce::String ZuHarloxAudioProcessorEditor::valueText (const juce::Slider& slider)
{
    const auto index = controlIndex (slider);
    const auto value = slider.getValue();
    // An unknown slider's index of 7 is cut to 6, the last parameter, to keep the lookup in range.
    const auto& parameter = harloxSpec().parameters[juce::jmin (index, (size_t) 6)];
    // Intervals show the editor's long names instead of the table's short ones: a value of 6 gives
    // "Perfect 5th", where readoutText would give "P5".
    if (parameter.kind == ParameterSpec::Kind::choice)
        return intervalNames[juce::jlimit (0, intervalNames.size() - 1, juce::roundToInt (value))];
    return parameter.readoutText ((float) value);
}

void ZuHarloxAudioProcessorEditor::updateLabelText()
{
    // The text is set without notification, so that the label's listeners do not take it for an
    // edit.
    for (auto& control : controls())
        if (control.label.isVisible() || control.slider.isMouseOver (false) || control.slider.isMouseButtonDown (false))
            control.label.setText (valueText (control.slider), juce::dontSendNotification);
}

void ZuHarloxAudioProcessorEditor::showReadout (ZuReadoutLabel& label)
{
    // Visible first, so that a read-out hidden while its value changed (typed, say) is refreshed too.
    label.setVisible (true);
    // Setting a label's text closes its text editor, which would throw away what is being typed.
    if (! label.isBeingEdited())
        updateLabelText();
    // False brings the label to the front without taking the keyboard focus.
    label.toFront (false);
}
