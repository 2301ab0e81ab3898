#include "Parameters.h"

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
const juce::String harmonyID { "harmony" };
const juce::String latchID { "latch" };
