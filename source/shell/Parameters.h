#pragma once

#include <juce_core/juce_core.h>

// String IDs of the products' parameters. Hosts store automation and saved states
// under these, so they never change. Harlox has the first seven; Harlox Key the levels, the gains
// and the mix too, and the key, scale and steps instead of the intervals, and
// what a keyboard does to the harmony.
extern const juce::String loIntervalID;
extern const juce::String loVolID;
extern const juce::String hiIntervalID;
extern const juce::String hiVolID;
extern const juce::String inputID;
extern const juce::String mixID;
extern const juce::String outputID;
extern const juce::String keyID;
extern const juce::String scaleID;
extern const juce::String loStepID;
extern const juce::String hiStepID;
extern const juce::String harmonyID;
extern const juce::String latchID;
