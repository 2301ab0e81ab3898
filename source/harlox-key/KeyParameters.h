#pragma once

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The keys as the parameter shows them; index i is the pitch class i (0 = C).
inline constexpr const char* kKeys[12] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
// The black keys' other spelling, accepted where a key is typed.
inline constexpr const char* kKeyOtherSpellings[12] = { nullptr, "Db", nullptr, "D#", nullptr, nullptr,
                                                        "Gb", nullptr, "G#", nullptr, "A#", nullptr };
inline constexpr const char* kScales[5] = { "Major", "Minor", "Harmonic Minor", "Dorian", "Mixolydian" };
// Index i is a step of i + 2 as musicians count: a second ... an octave.
inline constexpr const char* kSteps[7] = { "2nd", "3rd", "4th", "5th", "6th", "7th", "Octave" };

namespace KeyParameters
{
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// The choice a text names (any case, surrounding spaces ignored; a key by either spelling), or -1.
int keyForText (const juce::String& text);
int choiceForText (const juce::StringArray& choices, const juce::String& text);
} // namespace KeyParameters
