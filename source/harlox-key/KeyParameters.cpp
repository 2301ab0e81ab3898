#include "KeyParameters.h"

#include "KeyProcessor.h"

int signedStepFor (int voiceStepIndex) noexcept
{
    constexpr int unison = 8;
    if (voiceStepIndex <= 0)
        return 0;
    if (voiceStepIndex < unison)
        return voiceStepIndex - unison - 1;
    return voiceStepIndex == unison ? 1 : voiceStepIndex - unison + 1;
}

namespace
{
// A program of the low and the high voice (their step indices and levels), the third and fourth voice
// off, every voice at its default place, no formant moved, not humanized, in the key.
std::vector<ParameterValue> twoVoices (float loStep, float loVol, float hiStep, float hiVol)
{
    return { { &loStepID, loStep }, { &loVolID, loVol },     { &hiStepID, hiStep },   { &hiVolID, hiVol },
             { &v3StepID, 0 },      { &v3VolID, 0 },         { &v4StepID, 0 },        { &v4VolID, 0 },
             { &loPanID, -30 },     { &hiPanID, 30 },        { &v3PanID, -60 },       { &v4PanID, 60 },
             { &loFormantID, 0 },   { &hiFormantID, 0 },     { &v3FormantID, 0 },     { &v4FormantID, 0 },
             { &humanizeID, 0 },    { &harmonyID, 0 },       { &latchID, 0 } };
}

// Those values with some set otherwise.
std::vector<ParameterValue> withVoices (std::vector<ParameterValue> values, const std::vector<ParameterValue>& changes)
{
    for (const auto& change : changes)
        for (auto& value : values)
            if (value.id == change.id)
                value.value = change.value;
    return values;
}
} // namespace

const ProductSpec& keySpec()
{
    constexpr auto relaxed = ParameterSpec::ChoiceNames::relaxed;
    static const ProductSpec product {
        "Harlox Key",
        "HARLOXKEY",
        2,
        ProductSpec::TypedEntry::strict,
        {
            ParameterSpec::choice (keyID, "Key", namesOf (kKeys), 0, relaxed, namesOf (kKeyOtherSpellings)),
            ParameterSpec::choice (scaleID, "Scale", namesOf (kScales), 0, relaxed),
            ParameterSpec::choice (loStepID, "Low Step", namesOf (kSteps), 4, relaxed, {}, "low"),
            ParameterSpec::number (loVolID, "Low Vol", -60, 12, 0, "dB"),
            ParameterSpec::choice (hiStepID, "High Step", namesOf (kSteps), 1, relaxed, {}, "high"),
            ParameterSpec::number (hiVolID, "High Vol", -60, 12, 0, "dB"),
            ParameterSpec::number (inputID, "Input", -24, 24, 0, "dB"),
            ParameterSpec::number (mixID, "Mix", 0, 100, 100, "%"),
            ParameterSpec::number (outputID, "Output", -24, 24, 0, "dB"),
            // Version 1 states come from two centred voices with the singer's formants, in lock-step,
            // harmonised in the key.
            ParameterSpec::choice (v3StepID, "Voice 3 Step", namesOf (kVoiceSteps), 0, relaxed, {}, "v3").addedIn (2, 0),
            ParameterSpec::number (v3VolID, "Voice 3 Vol", -60, 12, 0, "dB").addedIn (2, 0),
            ParameterSpec::choice (v4StepID, "Voice 4 Step", namesOf (kVoiceSteps), 0, relaxed, {}, "v4").addedIn (2, 0),
            ParameterSpec::number (v4VolID, "Voice 4 Vol", -60, 12, 0, "dB").addedIn (2, 0),
            ParameterSpec::pan (loPanID, "Low Pan", -30).addedIn (2, 0),
            ParameterSpec::pan (hiPanID, "High Pan", 30).addedIn (2, 0),
            ParameterSpec::pan (v3PanID, "Voice 3 Pan", -60).addedIn (2, 0),
            ParameterSpec::pan (v4PanID, "Voice 4 Pan", 60).addedIn (2, 0),
            ParameterSpec::number (loFormantID, "Low Formant", -12, 12, 0, "st").addedIn (2, 0),
            ParameterSpec::number (hiFormantID, "High Formant", -12, 12, 0, "st").addedIn (2, 0),
            ParameterSpec::number (v3FormantID, "Voice 3 Formant", -12, 12, 0, "st").addedIn (2, 0),
            ParameterSpec::number (v4FormantID, "Voice 4 Formant", -12, 12, 0, "st").addedIn (2, 0),
            ParameterSpec::number (humanizeID, "Humanize", 0, 100, 0, "%").addedIn (2, 0),
            ParameterSpec::choice (harmonyID, "Harmony", namesOf (kHarmonyModes), 0, relaxed).addedIn (2, 0),
            ParameterSpec::choice (latchID, "Latch", namesOf (kLatch), 0, relaxed).addedIn (2, 0),
        },
        {
            // Every program sets every voice: the third and fourth off where it does not use them, the
            // voices in their usual places and not humanized, harmonised in the key but for the last.
            { "Third above", twoVoices (4, -60, 1, 0) },
            { "Third above, sixth below", twoVoices (4, 0, 1, 0) },
            { "Thirds both ways", twoVoices (1, 0, 1, 0) },
            { "Fifths", twoVoices (3, 0, 3, 0) },
            { "Octaves", twoVoices (6, 0, 6, 0) },
            { "Triad above",
              withVoices (twoVoices (4, -60, 1, 0), { { &v3StepID, 12 }, { &v3VolID, -2 }, { &hiPanID, -30 }, { &v3PanID, 30 } }) },
            { "Fifth and octave below",
              withVoices (twoVoices (3, 0, 1, -60), { { &v4StepID, 1 }, { &v4VolID, -2 }, { &loPanID, -30 }, { &v4PanID, 30 } }) },
            { "Four-voice choir",
              withVoices (twoVoices (4, -2, 1, -2), { { &v3StepID, 12 }, { &v3VolID, -4 }, { &v4StepID, 1 }, { &v4VolID, -4 },
                                                      { &humanizeID, 30 } }) },
            { "Double",
              withVoices (twoVoices (4, -60, 1, -60), { { &v3StepID, 8 }, { &v3VolID, -3 }, { &v4StepID, 8 }, { &v4VolID, -3 },
                                                        { &humanizeID, 60 } }) },
            // The keys held sung by up to four voices: the third below the singer, the fourth above.
            { "From the keyboard",
              withVoices (twoVoices (4, 0, 1, 0), { { &harmonyID, 1 }, { &v3StepID, 6 }, { &v3VolID, -2 }, { &v4StepID, 10 },
                                                    { &v4VolID, -2 } }) },
        },
        1,
        KeyVoices::minSampleRate,
        KeyVoices::maxSampleRate,
        &keyID,
        [] () -> std::unique_ptr<ZuProcessorBase> { return std::make_unique<ZuHarloxKeyAudioProcessor>(); },
        true,
    };
    return product;
}
