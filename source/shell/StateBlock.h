#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Reads a saved state in the format copyXmlToBinary writes (magic, text length, UTF-8 text, a
// zero) as getXmlFromBinary does, but refuses text that JUCE's XML parser cannot take safely, and
// documents that are not well-formed in ways that would change what a restore keeps.
// Returns an invalid tree for anything refused or unreadable.
juce::ValueTree readStateBlock (const void* data, int sizeInBytes);
