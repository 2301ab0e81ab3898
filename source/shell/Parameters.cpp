/*
 * Defines each parameter ID as one shared string object. Specs and factory programs keep pointers
 * to these objects, and withVoices matches values by comparing the addresses, so a second string
 * with the same text would not count as the same parameter there.
 */
#include "Parameters.h"

// The extern declarations in the header give these constants external linkage, which
// namespace-scope const would otherwise lack.
const juce::String loIntervalID { "loInterval" };
const juce::String loVolID { "loVol" };
const juce::String hiIntervalID { "hiInterval" };
const juce::String hiVolID { "hiVol" };
const juce::String inputID { "input" };
const juce::String mixID { "mix" };
const juce::String outputID { "output" };
const juce::String keyID { "key" };
const juce::String scaleID { "scale" };
const juce::String loStepID { "loStep" };
const juce::String hiStepID { "hiStep" };
const juce::String v3StepID { "v3Step" };
const juce::String v3VolID { "v3Vol" };
const juce::String v4StepID { "v4Step" };
const juce::String v4VolID { "v4Vol" };
const juce::String loPanID { "loPan" };
const juce::String hiPanID { "hiPan" };
const juce::String v3PanID { "v3Pan" };
const juce::String v4PanID { "v4Pan" };
const juce::String loFormantID { "loFormant" };
const juce::String hiFormantID { "hiFormant" };
const juce::String v3FormantID { "v3Formant" };
const juce::String v4FormantID { "v4Formant" };
const juce::String humanizeID { "humanize" };
const juce::String harmonyID { "harmony" };
const juce::String latchID { "latch" };
