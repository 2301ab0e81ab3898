#pragma once

#include "ParameterSpec.h"
#include "Parameters.h"

// The keys as the parameter shows them; index i is the pitch class i (0 = C).
inline constexpr const char* kKeys[12] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
// The black keys' other spelling, accepted where a key is typed.
inline constexpr const char* kKeyOtherSpellings[12] = { "", "Db", "", "D#", "", "", "Gb", "", "G#", "", "A#", "" };
inline constexpr const char* kScales[5] = { "Major", "Minor", "Harmonic Minor", "Dorian", "Mixolydian" };
// Index i is a step of i + 2 as musicians count: a second ... an octave.
inline constexpr const char* kSteps[7] = { "2nd", "3rd", "4th", "5th", "6th", "7th", "Octave" };
// Where the harmony comes from: the key and scale, the notes held on a keyboard, or their chord.
inline constexpr const char* kHarmonyModes[3] = { "Key", "MIDI Notes", "MIDI Chord" };
inline constexpr const char* kLatch[2] = { "Off", "On" };

// Harlox Key's parameters, its saved state and its factory programs.
const ProductSpec& keySpec();
