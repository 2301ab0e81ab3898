#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Where a knob's parts go inside its slider component; shared by both knob look-and-feels.
struct KnobGeometry
{
    juce::Rectangle<float> face, bounds;
    juce::Point<float> centre, thumb;
    float radius, lineWidth, arcRadius, thumbWidth, toAngle;

    // k insets the arc from the edge, t sizes the thumb, both in line widths.
    static KnobGeometry compute (int x, int y, int width, int height, float sliderPos, float startAngle,
                                 float endAngle, float k, float t);
};

// Orange knob with a white rim and a white dot that travels with the value.
class LargeKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr float arcInset = 0.5f, thumbFactor = 2.2f;

    LargeKnobLookAndFeel();
    ~LargeKnobLookAndFeel() override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
};

class SmallKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr float arcInset = 0.3f, thumbFactor = 1.4f;

    SmallKnobLookAndFeel();
    ~SmallKnobLookAndFeel() override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
};

// Thin grey bar, white up to the value, with a white round thumb; horizontal sliders only.
class HorizontalSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    HorizontalSliderLookAndFeel();
    ~HorizontalSliderLookAndFeel() override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
};
