#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

class ZuProcessorBase;

// One parameter as every part of a product sees it: the host (ID, name, range, default, choice
// texts), the editor's read-outs and typed entry, the renderer's command line, the fuzzers and the tests.
struct ParameterSpec
{
    enum class Kind
    {
        number, // a float on a 0.01 grid
        choice  // an index into choices
    };

    // How a text names a choice: exactly as written, or in any case with a hyphen standing for a space.
    enum class ChoiceNames
    {
        exact,
        relaxed
    };

    const juce::String* id;
    const char* name;
    Kind kind;
    float min = 0.0f, max = 0.0f; // a choice's are its first and last index
    float defaultValue = 0.0f;    // a choice's default index
    const char* unit = "";        // shown after a number in read-outs, and accepted after one typed
    juce::StringArray choices;
    ChoiceNames choiceNames = ChoiceNames::exact;
    juce::StringArray otherNames; // per choice, a second name it answers to, or ""
    const char* option = nullptr; // a shorter name the renderer's command line also takes
    bool isPan = false;           // a number shown as a place: "L40", "C", "R40"
    // The state format that first stored the parameter (0: every format), and the value a state saved
    // in an earlier format stands for: what the product did before it had the parameter.
    int addedInStateVersion = 0;
    float valueInEarlierStates = 0.0f;

    // The choice a text names, or -1.
    int choiceForText (const juce::String& text) const;
    // A value as the command line and a strict typed entry take it: a choice by its name, a number
    // with or without its unit. Nothing for any other text (nan and infinities too); the range is not checked.
    std::optional<float> valueForText (const juce::String& text) const;
    // A read-out's text: a choice's name, a pan's place, or a number with two decimals and its unit ("-6.00 dB").
    juce::String readoutText (float value) const;
    // The range with its unit and the default, "-60 ... 12 dB (default 0)", or the choices and the default.
    juce::String describeValues() const;

    std::unique_ptr<juce::RangedAudioParameter> createParameter() const;

    // A number from min to max with its unit; a choice among names, by exact or relaxed names, with
    // second names per choice and a shorter option name for the renderer.
    static ParameterSpec number (const juce::String& id, const char* name, float min, float max, float defaultValue,
                                 const char* unit);
    static ParameterSpec choice (const juce::String& id, const char* name, const juce::StringArray& choices,
                                 int defaultIndex, ChoiceNames names = ChoiceNames::exact,
                                 const juce::StringArray& otherNames = {}, const char* option = nullptr);
    // A place from -100 (left) through 0 (centre) to 100 (right), typed as its text or as a number.
    static ParameterSpec pan (const juce::String& id, const char* name, float defaultValue);
    // This parameter, first stored by the state format `version`; earlier states stand for `value`.
    ParameterSpec addedIn (int version, float value) const;

    // A number's text as read-outs show it: two decimals, and "0.00" for anything that rounds to zero.
    static juce::String numberText (double value);
    // A pan's text: "L40", "C", "R40" (whole steps).
    static juce::String panText (double value);
};

// A table of names as a parameter's choices.
template <size_t n>
juce::StringArray namesOf (const char* const (&names)[n])
{
    return { names, (int) n };
}

// A parameter set to a value, as a factory program sets it.
struct ParameterValue
{
    const juce::String* id;
    float value;
};

struct ProgramSpec
{
    const char* name;
    std::vector<ParameterValue> values;
};

// A product's parameters, saved state and programs: everything its processor, editor, renderer,
// fuzzers and tests know of them.
struct ProductSpec
{
    // What typing into a read-out does with a text.
    enum class TypedEntry
    {
        leadingNumber, // the text's leading number (0 if it has none) for every control, units ignored
        strict         // valueForText; other text changes nothing
    };

    const char* name;
    const char* stateType; // the saved state's root element
    // The newest state format this version reads and writes; 0: the state carries no version, and a
    // state with any root element is read (the format that hosts already store for such a product).
    int stateVersion;
    TypedEntry typedEntry;
    std::vector<ParameterSpec> parameters; // in the order hosts see them
    std::vector<ProgramSpec> programs;     // none: one unnamed program
    int defaultProgram = 0;
    double minSampleRate = 0.0, maxSampleRate = 0.0; // what its voices are built for
    // The parameter whose option on the renderer's command line selects this product; nullptr: the
    // product a render runs through when no other is selected.
    const juce::String* selectedBy = nullptr;
    std::unique_ptr<ZuProcessorBase> (*createProcessor)() = nullptr;
    bool takesMidi = false; // a MIDI input steers it

    // The parameter with this ID, or with this shorter option name; nullptr for none.
    const ParameterSpec* find (const juce::String& idOrOption) const;
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout() const;
    // The value typed into a parameter's read-out; nothing where the text changes nothing.
    std::optional<double> typedValue (const ParameterSpec& parameter, const juce::String& text) const;
};
