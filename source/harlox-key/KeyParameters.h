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
// The third and fourth voices' steps, either way of the sung note: index 0 is Off, 8 Unison.
inline constexpr const char* kVoiceSteps[16] = { "Off",        "Octave below", "7th below", "6th below", "5th below", "4th below",
                                                 "3rd below",  "2nd below",    "Unison",    "2nd above", "3rd above", "4th above",
                                                 "5th above",  "6th above",    "7th above", "Octave above" };
// A third or fourth voice's step index as a signed step: 0 off, 1 unison, -2 ... -8 below, 2 ... 8 above.
int signedStepFor (int voiceStepIndex) noexcept;
// Where the harmony comes from: the key and scale, the notes held on a keyboard, or their chord.
inline constexpr const char* kHarmonyModes[3] = { "Key", "MIDI Notes", "MIDI Chord" };
inline constexpr const char* kLatch[2] = { "Off", "On" };

// Harlox Key's parameters, its saved state and its factory programs.
const ProductSpec& keySpec();
