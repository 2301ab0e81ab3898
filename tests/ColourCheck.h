#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

// Whether a pixel's colour is within tolerance of (r, g, b) in each component.
inline bool near (juce::Colour c, int r, int g, int b, int tolerance = 12)
{
    return std::abs (c.getRed() - r) <= tolerance && std::abs (c.getGreen() - g) <= tolerance
        && std::abs (c.getBlue() - b) <= tolerance;
}
