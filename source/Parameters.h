#pragma once

#include <juce_core/juce_core.h>

// String IDs of the seven parameters. Hosts store automation and saved states
// under these, so they never change.
extern const juce::String loIntervalID;
extern const juce::String loVolID;
extern const juce::String hiIntervalID;
extern const juce::String hiVolID;
extern const juce::String inputID;
extern const juce::String mixID;
extern const juce::String outputID;
