/*
 * Paints sliders in two knob styles and one bar style through JUCE's look-and-feel callbacks. Both
 * knob classes hand their own arc inset and thumb factor to one shared painter, which first gets
 * positions and sizes from KnobGeometry::compute and then draws back to front. The colours set in
 * the constructors act as defaults: the knob painter asks the slider for them, so a slider can
 * override them, while the bar painter reads them from the look-and-feel itself.
 */
#include "LookAndFeels.h"

namespace
{
const juce::String kKnobFace { "FFE07301" };

// The track and value arcs are fully transparent by default, so a knob shows only its face, dot
// and rim unless the slider or a later setColour call gives the arcs a visible colour.
void setKnobColours (juce::LookAndFeel& lookAndFeel)
{
    lookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    lookAndFeel.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    lookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);
}

void drawKnob (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle,
               float endAngle, juce::Slider& slider, float k, float t)
{
    const auto geometry = KnobGeometry::compute (x, y, width, height, sliderPos, startAngle, endAngle, k, t);

    g.setColour (juce::Colour::fromString (kKnobFace));
    g.fillEllipse (geometry.face);

    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const juce::PathStrokeType stroke (geometry.lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (geometry.centre.x, geometry.centre.y, geometry.arcRadius, geometry.arcRadius, 0.0f, startAngle,
                         endAngle, true);
    g.setColour (outline);
    g.strokePath (track, stroke);

    if (slider.isEnabled())
    {
        juce::Path value;
        value.addCentredArc (geometry.centre.x, geometry.centre.y, geometry.arcRadius, geometry.arcRadius, 0.0f,
                             startAngle, geometry.toAngle, true);
        g.setColour (fill);
        g.strokePath (value, stroke);
    }

    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (juce::Rectangle<float> (geometry.thumbWidth, geometry.thumbWidth).withCentre (geometry.thumb));

    // Drawn last so that the rim stays unbroken where the thumb reaches it.
    g.setColour (juce::Colours::white);
    g.drawEllipse (geometry.face, 1.0f);
}
} // namespace

// For a 60 by 60 area at the origin, bounds is 40 by 40, the centre (30, 30) and the radius 40 /
// 2.2, about 18.2. Half of that exceeds 8, so the line width is 8; k = 0.5 and t = 2.2 then give
// an arc radius of about 14.2 and a thumb 17.6 wide.
KnobGeometry KnobGeometry::compute (int x, int y, int width, int height, float sliderPos, float startAngle,
                                    float endAngle, float k, float t)
{
    KnobGeometry geometry;
    // Placed from the component's origin; the one-pixel inset leaves room for the rim's stroke,
    // which straddles this edge.
    geometry.face = { 1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f };
    geometry.bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (10.0f);
    geometry.centre = geometry.bounds.getCentre();
    geometry.radius = juce::jmin (geometry.bounds.getWidth(), geometry.bounds.getHeight()) / 2.2f;
    geometry.toAngle = startAngle + sliderPos * (endAngle - startAngle);
    geometry.lineWidth = juce::jmin (8.0f, geometry.radius * 0.5f);
    geometry.arcRadius = geometry.radius - k * geometry.lineWidth;
    geometry.thumbWidth = t * geometry.lineWidth;
    // JUCE arcs measure angles clockwise from twelve o'clock, cos and sin from three o'clock; the
    // quarter turn makes them agree. An angle of 0 gives cos 0 and sin -1, a thumb straight above
    // the centre.
    geometry.thumb = { geometry.centre.x + geometry.arcRadius * std::cos (geometry.toAngle - juce::MathConstants<float>::halfPi),
                       geometry.centre.y + geometry.arcRadius * std::sin (geometry.toAngle - juce::MathConstants<float>::halfPi) };
    return geometry;
}

LargeKnobLookAndFeel::LargeKnobLookAndFeel() { setKnobColours (*this); }
LargeKnobLookAndFeel::~LargeKnobLookAndFeel() = default;

void LargeKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float startAngle, float endAngle, juce::Slider& slider)
{
    drawKnob (g, x, y, width, height, sliderPos, startAngle, endAngle, slider, arcInset, thumbFactor);
}

juce::Slider::SliderLayout LargeKnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return LookAndFeel_V4::getSliderLayout (slider);
}

SmallKnobLookAndFeel::SmallKnobLookAndFeel() { setKnobColours (*this); }
SmallKnobLookAndFeel::~SmallKnobLookAndFeel() = default;

void SmallKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float startAngle, float endAngle, juce::Slider& slider)
{
    drawKnob (g, x, y, width, height, sliderPos, startAngle, endAngle, slider, arcInset, thumbFactor);
}

juce::Slider::SliderLayout SmallKnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return LookAndFeel_V4::getSliderLayout (slider);
}

HorizontalSliderLookAndFeel::HorizontalSliderLookAndFeel()
{
    setColour (juce::Slider::trackColourId, juce::Colour::fromString ("FF8a8a8a"));
    setColour (juce::Slider::backgroundColourId, juce::Colours::white);
    setColour (juce::Slider::thumbColourId, juce::Colours::white);
}

HorizontalSliderLookAndFeel::~HorizontalSliderLookAndFeel() = default;

void HorizontalSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                    float sliderPos, float, float, juce::Slider::SliderStyle style,
                                                    juce::Slider&)
{
    if (style != juce::Slider::LinearHorizontal)
        return;

    const auto left = (float) x + 4.0f, right = (float) (x + width) - 4.0f;
    const auto centreY = (float) y + (float) height * 0.5f;

    g.setColour (findColour (juce::Slider::trackColourId));
    g.fillRoundedRectangle (left, centreY - 2.0f, (float) width - 8.0f, 4.0f, 2.0f);

    // Clamping keeps the filled part inside the bar; jlimit needs left <= right, so the width must
    // be at least 8. With x 0, width 100 and sliderPos 50 the fill runs from 4 to 50.
    const auto p = juce::jlimit (left, right, sliderPos);
    g.setColour (findColour (juce::Slider::backgroundColourId));
    g.fillRoundedRectangle (left, centreY - 2.0f, p - left, 4.0f, 2.0f);

    const auto d = (float) (height * 0.9);
    g.setColour (findColour (juce::Slider::thumbColourId));
    g.fillEllipse (p - d / 2.0f, centreY - d / 2.0f, d, d);
}
