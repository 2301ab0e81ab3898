#include "PluginEditor.h"

#include "BinaryData.h"

#include <cmath>

namespace
{
enum class Readout
{
    interval,
    decibels,
    percent
};

struct ControlSpec
{
    const juce::String* parameterID;
    juce::Slider::SliderStyle style;
    const char* suffix; // the slider's own value suffix; the High Volume knob has none
    juce::Rectangle<int> bounds;
    Readout readout;
};

const ControlSpec kControls[7] = {
    { &loIntervalID, juce::Slider::RotaryVerticalDrag, nullptr, { 22, 132, 138, 138 }, Readout::interval },
    { &loVolID, juce::Slider::RotaryVerticalDrag, " dB", { 182, 172, 63, 63 }, Readout::decibels },
    { &hiIntervalID, juce::Slider::RotaryVerticalDrag, nullptr, { 440, 132, 138, 138 }, Readout::interval },
    { &hiVolID, juce::Slider::RotaryVerticalDrag, nullptr, { 356, 172, 63, 63 }, Readout::decibels },
    { &inputID, juce::Slider::LinearHorizontal, " dB", { 20, 640, 174, 17 }, Readout::decibels },
    { &mixID, juce::Slider::LinearHorizontal, " %", { 213, 640, 174, 17 }, Readout::percent },
    { &outputID, juce::Slider::LinearHorizontal, " dB", { 406, 640, 174, 17 }, Readout::decibels },
};

// Read-outs sit 30 pixels above their control, as wide as it and 20 pixels high.
juce::Rectangle<int> readoutBounds (juce::Rectangle<int> control)
{
    return { control.getX(), control.getY() - 30, control.getWidth(), 20 };
}
} // namespace

//==============================================================================
ZuHarloxAudioProcessorEditor::HoverableSlider::HoverableSlider (ZuHarloxAudioProcessorEditor* o, HoverableLabel* l)
    : owner (o), label (l)
{
}

void ZuHarloxAudioProcessorEditor::HoverableSlider::mouseEnter (const juce::MouseEvent&)
{
    if (owner != nullptr && label != nullptr && ! label->isVisible())
        owner->showLabel (*label);
}

void ZuHarloxAudioProcessorEditor::HoverableSlider::mouseExit (const juce::MouseEvent&)
{
    if (owner != nullptr && label != nullptr && label->isVisible() && ! isMouseButtonDown (false))
        label->setVisible (false);
}

void ZuHarloxAudioProcessorEditor::HoverableSlider::mouseDown (const juce::MouseEvent& e)
{
    juce::Slider::mouseDown (e);
    if (owner != nullptr && label != nullptr && ! label->isVisible())
        owner->showLabel (*label);
}

void ZuHarloxAudioProcessorEditor::HoverableSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    if (owner != nullptr && label != nullptr && ! isMouseOver (false) && label->isVisible())
        label->setVisible (false);
}

//==============================================================================
ZuHarloxAudioProcessorEditor::HoverableLabel::HoverableLabel (ZuHarloxAudioProcessorEditor* o, juce::Slider* s)
    : juce::Label ({}, {}), owner (o), slider (s)
{
}

void ZuHarloxAudioProcessorEditor::HoverableLabel::mouseEnter (const juce::MouseEvent&)
{
    if (owner != nullptr && slider != nullptr && ! isVisible())
        owner->showLabel (*this);
}

void ZuHarloxAudioProcessorEditor::HoverableLabel::mouseExit (const juce::MouseEvent&)
{
    if (owner != nullptr && slider != nullptr && ! isBeingEdited() && isVisible())
        setVisible (false);
}

void ZuHarloxAudioProcessorEditor::HoverableLabel::textWasEdited()
{
    if (owner == nullptr || slider == nullptr)
        return;

    auto text = getText().replace (" dB", "").replace (" %", "").trim();
    const auto value = text.getDoubleValue();

    // The number reader accepts "nan"; such a value must never reach the parameter.
    if (std::isnan (value))
        return;

    slider->setValue (value, juce::sendNotificationSync);
}

void ZuHarloxAudioProcessorEditor::HoverableLabel::editorShown (juce::TextEditor* textEditor)
{
    juce::Label::editorShown (textEditor);
    if (owner != nullptr && slider != nullptr && ! isVisible())
        owner->showLabel (*this);
}

void ZuHarloxAudioProcessorEditor::HoverableLabel::editorAboutToBeHidden (juce::TextEditor* textEditor)
{
    juce::Label::editorAboutToBeHidden (textEditor);
    if (owner != nullptr && slider != nullptr && ! isMouseOver (false) && isVisible())
        setVisible (false);
}

//==============================================================================
ZuHarloxAudioProcessorEditor::LabelHoverArea::LabelHoverArea (ZuHarloxAudioProcessorEditor* o, HoverableLabel* l)
    : owner (o), label (l)
{
}

void ZuHarloxAudioProcessorEditor::LabelHoverArea::mouseEnter (const juce::MouseEvent&)
{
    if (owner != nullptr && label != nullptr && ! label->isVisible())
        owner->showLabel (*label);
}

void ZuHarloxAudioProcessorEditor::LabelHoverArea::mouseExit (const juce::MouseEvent&)
{
    if (owner != nullptr && label != nullptr && ! label->isBeingEdited() && ! label->isMouseOver (false)
        && label->isVisible())
        label->setVisible (false);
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
    juce::LookAndFeel* lookAndFeels[7] = { &largeKnobLookAndFeel, &smallKnobLookAndFeel, &largeKnobLookAndFeel,
                                           &smallKnobLookAndFeel, &horizontalSliderLookAndFeel,
                                           &horizontalSliderLookAndFeel, &horizontalSliderLookAndFeel };
    auto all = controls();

    for (size_t i = 0; i < all.size(); ++i)
    {
        auto& [slider, attachment, label, hoverArea] = all[i];
        const auto& info = kControls[i];

        slider.setSliderStyle (info.style);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, slider.getTextBoxWidth(), slider.getTextBoxHeight());
        if (info.suffix != nullptr)
            slider.setTextValueSuffix (info.suffix);
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentWhite);
        slider.setLookAndFeel (lookAndFeels[i]);
        addAndMakeVisible (slider);

        attachment = std::make_unique<Attachment> (valueTreeState, *info.parameterID, slider);

        label.setJustificationType (juce::Justification::centred);
        label.setEditable (true, true, false);
        label.setColour (juce::Label::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        addChildComponent (label);

        addAndMakeVisible (hoverArea);
    }

    for (auto& control : all)
        control.slider.addListener (this);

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
        all[i].label.setBounds (readoutBounds (kControls[i].bounds));
        all[i].hoverArea.setBounds (all[i].label.getBounds());
    }
}

void ZuHarloxAudioProcessorEditor::sliderValueChanged (juce::Slider*)
{
    updateLabelText();
}

juce::String ZuHarloxAudioProcessorEditor::numberText (double value)
{
    const auto f = (float) value;
    const auto hundredths = 100.0f * f;
    if (-0.5f < hundredths && hundredths < 0.5f)
        return "0.00";
    return juce::String (f, 2);
}

juce::String ZuHarloxAudioProcessorEditor::valueText (const juce::Slider& slider) const
{
    const ZuHarloxAudioProcessorEditor::HoverableSlider* sliders[7] = { &loIntervalSlider, &loVolSlider, &hiIntervalSlider,
                                                                        &hiVolSlider,      &inputSlider, &mixSlider,
                                                                        &outputSlider };
    const auto index = (size_t) (std::find (std::begin (sliders), std::end (sliders), &slider) - std::begin (sliders));
    const auto value = slider.getValue();

    switch (index < 7 ? kControls[index].readout : Readout::decibels)
    {
        case Readout::interval:
            return intervalNames[juce::jlimit (0, intervalNames.size() - 1, juce::roundToInt (value))];
        case Readout::percent:
            return numberText (value) + " %";
        case Readout::decibels:
            break;
    }
    return numberText (value) + " dB";
}

void ZuHarloxAudioProcessorEditor::updateLabelText()
{
    for (auto& control : controls())
        if (control.label.isVisible() || control.slider.isMouseOver (false) || control.slider.isMouseButtonDown (false))
            control.label.setText (valueText (control.slider), juce::dontSendNotification);
}

void ZuHarloxAudioProcessorEditor::showLabel (HoverableLabel& label)
{
    updateLabelText();
    label.setVisible (true);
    label.toFront (false);
}
