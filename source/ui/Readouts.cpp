/*
 * Shows a control's hidden read-out while the pointer is on the control, the read-out or the hover
 * area, and hides it when the pointer leaves. Showing goes through the owner, which can refresh
 * the text first; hiding is done directly on the label. A drag or an open text editor delays the
 * hiding, and the mouse-up or editor-closing handler then finishes it. The pointers to owner,
 * label and slider are not owned, and a null one turns these reactions off.
 */
#include "Readouts.h"

#include <cmath>
#include <cstdlib>

ZuReadoutSlider::ZuReadoutSlider (ZuReadoutOwner* o, ZuReadoutLabel* l) : owner (o), label (l) {}

void ZuReadoutSlider::mouseEnter (const juce::MouseEvent&)
{
    if (owner != nullptr && label != nullptr && ! label->isVisible())
        owner->showReadout (*label);
}

// During a drag the pointer may leave the control; the read-out then stays and mouseUp hides it.
void ZuReadoutSlider::mouseExit (const juce::MouseEvent&)
{
    if (owner != nullptr && label != nullptr && label->isVisible() && ! isMouseButtonDown (false))
        label->setVisible (false);
}

void ZuReadoutSlider::mouseDown (const juce::MouseEvent& e)
{
    // The base class runs first because a press can already move the value that the read-out is
    // about to show.
    juce::Slider::mouseDown (e);
    if (owner != nullptr && label != nullptr && ! label->isVisible())
        owner->showReadout (*label);
}

void ZuReadoutSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    if (owner != nullptr && label != nullptr && ! isMouseOver (false) && label->isVisible())
        label->setVisible (false);
}

//==============================================================================
ZuReadoutLabel::ZuReadoutLabel (ZuReadoutOwner* o, juce::Slider* s) : juce::Label ({}, {}), owner (o), slider (s) {}

void ZuReadoutLabel::mouseEnter (const juce::MouseEvent&)
{
    if (owner != nullptr && slider != nullptr && ! isVisible())
        owner->showReadout (*this);
}

void ZuReadoutLabel::mouseExit (const juce::MouseEvent&)
{
    if (owner != nullptr && slider != nullptr && ! isBeingEdited() && isVisible())
        setVisible (false);
}

void ZuReadoutLabel::textWasEdited()
{
    if (owner != nullptr && slider != nullptr)
        owner->readoutTyped (*slider, getText());
}

void ZuReadoutLabel::editorShown (juce::TextEditor* textEditor)
{
    juce::Label::editorShown (textEditor);
    if (owner != nullptr && slider != nullptr && ! isVisible())
        owner->showReadout (*this);
}

void ZuReadoutLabel::editorAboutToBeHidden (juce::TextEditor* textEditor)
{
    juce::Label::editorAboutToBeHidden (textEditor);
    if (owner != nullptr && slider != nullptr && ! isMouseOver (false) && isVisible())
        setVisible (false);
}

//==============================================================================
ZuReadoutHoverArea::ZuReadoutHoverArea (ZuReadoutOwner* o, ZuReadoutLabel* l) : owner (o), label (l) {}

void ZuReadoutHoverArea::mouseEnter (const juce::MouseEvent&)
{
    if (owner != nullptr && label != nullptr && ! label->isVisible())
        owner->showReadout (*label);
}

// The area can also lose the pointer to the label it has just shown; hiding the label then would
// make it flicker, hence the isMouseOver test.
void ZuReadoutHoverArea::mouseExit (const juce::MouseEvent&)
{
    if (owner != nullptr && label != nullptr && ! label->isBeingEdited() && ! label->isMouseOver (false)
        && label->isVisible())
        label->setVisible (false);
}

//==============================================================================
namespace Readouts
{
void addControl (juce::Component& editor, ZuReadoutSlider& slider, ZuReadoutLabel& label, ZuReadoutHoverArea& hoverArea,
                 juce::Slider::SliderStyle style, juce::LookAndFeel& lookAndFeel)
{
    slider.setSliderStyle (style);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, slider.getTextBoxWidth(), slider.getTextBoxHeight());
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentWhite);
    slider.setLookAndFeel (&lookAndFeel);
    editor.addAndMakeVisible (slider);

    label.setJustificationType (juce::Justification::centred);
    // A single or double click opens the editor, and losing focus keeps the typed text instead of
    // discarding it.
    label.setEditable (true, true, false);
    // The cast selects the 0 to 255 overload of withAlpha: 0xb2 is 178, about 70 % opaque.
    label.setColour (juce::Label::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    editor.addChildComponent (label);

    editor.addAndMakeVisible (hoverArea);
}

juce::Rectangle<int> boundsAbove (juce::Rectangle<int> control)
{
    // A control at y = 100 gets a read-out from 70 to 90, leaving a 10-pixel gap; a control with y
    // below 30 gets one that starts above the parent's top edge.
    return { control.getX(), control.getY() - 30, control.getWidth(), 20 };
}
} // namespace Readouts
