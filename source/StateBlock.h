#pragma once

#include <juce_core/juce_core.h>

// Reads a saved state in the format copyXmlToBinary writes (magic, text length, UTF-8 text, a
// zero) as getXmlFromBinary does, but refuses text that JUCE's XML parser cannot take safely, and
// documents that are not well-formed in ways that would change what a restore keeps.
// Returns nullptr for anything refused or unreadable.
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes);
