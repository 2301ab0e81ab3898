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
            // Version 1 states come from two centred voices with the singer's formants, in lock-step.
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
        },
        {
            { "Third above", { { &loStepID, 4 }, { &hiStepID, 1 }, { &loVolID, -60 }, { &hiVolID, 0 } } },
            { "Third above, sixth below", { { &loStepID, 4 }, { &hiStepID, 1 }, { &loVolID, 0 }, { &hiVolID, 0 } } },
            { "Thirds both ways", { { &loStepID, 1 }, { &hiStepID, 1 }, { &loVolID, 0 }, { &hiVolID, 0 } } },
            { "Fifths", { { &loStepID, 3 }, { &hiStepID, 3 }, { &loVolID, 0 }, { &hiVolID, 0 } } },
            { "Octaves", { { &loStepID, 6 }, { &hiStepID, 6 }, { &loVolID, 0 }, { &hiVolID, 0 } } },
        },
        1,
        KeyVoices::minSampleRate,
        KeyVoices::maxSampleRate,
        &keyID,
        [] () -> std::unique_ptr<ZuProcessorBase> { return std::make_unique<ZuHarloxKeyAudioProcessor>(); },
    };
    return product;
}
