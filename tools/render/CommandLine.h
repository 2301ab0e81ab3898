#pragma once

#include "RenderJob.h"

#include <optional>

// The renderer's command line over the products' parameter specs: --NAME VALUE for a parameter by
// its ID (or its shorter option name), changes at times of the input, files and render settings.
// A product whose selecting parameter is given (Harlox Key's --key) runs the render; Harlox otherwise.

// Reads the command line; returns the settings, or fills error and returns nothing.
std::optional<RenderSettings> parseRenderArguments (const juce::StringArray& args, juce::String& error);

juce::String renderUsage();
