/*
 * Defines the seven ID strings; the header's extern declarations give these const objects external
 * linkage.
 */
#include "Parameters.h"

const juce::String loIntervalID { "loInterval" };
const juce::String loVolID { "loVol" };
const juce::String hiIntervalID { "hiInterval" };
const juce::String hiVolID { "hiVol" };
const juce::String inputID { "input" };
const juce::String mixID { "mix" };
const juce::String outputID { "output" };
