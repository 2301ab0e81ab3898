#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZuReadoutLabel;

// An editor whose controls show value read-outs: it refreshes the texts and shows one, and turns
// what the user typed into a read-out into its control's value.
class ZuReadoutOwner
{
public:
    virtual ~ZuReadoutOwner() = default;
    virtual void showReadout (ZuReadoutLabel& label) = 0;
    virtual void readoutTyped (juce::Slider& slider, const juce::String& text) = 0;
};

// A control that shows its read-out while the pointer is over it or a drag is under way.
class ZuReadoutSlider : public juce::Slider
{
public:
    ZuReadoutSlider (ZuReadoutOwner* owner, ZuReadoutLabel* label);
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    ZuReadoutOwner* owner;
    ZuReadoutLabel* label;
};

// The value read-out above a control; clicking it lets the user type a value.
class ZuReadoutLabel : public juce::Label
{
public:
    ZuReadoutLabel (ZuReadoutOwner* owner, juce::Slider* slider);
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void textWasEdited() override;
    void editorShown (juce::TextEditor*) override;
    void editorAboutToBeHidden (juce::TextEditor*) override;

    ZuReadoutOwner* owner;
    juce::Slider* slider;
};

// Invisible region at a read-out's place, so pointing there shows the hidden read-out.
class ZuReadoutHoverArea : public juce::Component
{
public:
    ZuReadoutHoverArea (ZuReadoutOwner* owner, ZuReadoutLabel* label);
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    ZuReadoutOwner* owner;
    ZuReadoutLabel* label;
};

namespace Readouts
{
// Adds a control, its hidden read-out and the read-out's hover area to the editor, styled alike.
void addControl (juce::Component& editor, ZuReadoutSlider& slider, ZuReadoutLabel& label, ZuReadoutHoverArea& hoverArea,
                 juce::Slider::SliderStyle style, juce::LookAndFeel& lookAndFeel);

// Read-outs sit 30 pixels above their control, as wide as it and 20 pixels high.
juce::Rectangle<int> boundsAbove (juce::Rectangle<int> control);
} // namespace Readouts
