#pragma once

#include <juce_core/juce_core.h>

// String IDs of the products' parameters. Hosts store automation and saved states
// under these, so they never change. Harlox has the first seven; Harlox Key the levels, the gains
// and the mix too, the key, scale and steps instead of the intervals, and its third and fourth
// voices, the voices' pans and formants, the humanize amount and what a keyboard does to the harmony.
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
extern const juce::String v3StepID;
extern const juce::String v3VolID;
extern const juce::String v4StepID;
extern const juce::String v4VolID;
extern const juce::String loPanID;
extern const juce::String hiPanID;
extern const juce::String v3PanID;
extern const juce::String v4PanID;
extern const juce::String loFormantID;
extern const juce::String hiFormantID;
extern const juce::String v3FormantID;
extern const juce::String v4FormantID;
extern const juce::String humanizeID;
extern const juce::String harmonyID;
extern const juce::String latchID;
