#include "KeyParameters.h"

#include "KeyProcessor.h"

const ProductSpec& keySpec()
{
    constexpr auto relaxed = ParameterSpec::ChoiceNames::relaxed;
    static const ProductSpec product {
        "Harlox Key",
        "HARLOXKEY",
        1,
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
            ParameterSpec::choice (harmonyID, "Harmony", namesOf (kHarmonyModes), 0, relaxed),
            ParameterSpec::choice (latchID, "Latch", namesOf (kLatch), 0, relaxed),
        },
        {
            { "Third above", { { &harmonyID, 0 }, { &loStepID, 4 }, { &hiStepID, 1 }, { &loVolID, -60 }, { &hiVolID, 0 } } },
            { "Third above, sixth below", { { &harmonyID, 0 }, { &loStepID, 4 }, { &hiStepID, 1 }, { &loVolID, 0 }, { &hiVolID, 0 } } },
            { "Thirds both ways", { { &harmonyID, 0 }, { &loStepID, 1 }, { &hiStepID, 1 }, { &loVolID, 0 }, { &hiVolID, 0 } } },
            { "Fifths", { { &harmonyID, 0 }, { &loStepID, 3 }, { &hiStepID, 3 }, { &loVolID, 0 }, { &hiVolID, 0 } } },
            { "Octaves", { { &harmonyID, 0 }, { &loStepID, 6 }, { &hiStepID, 6 }, { &loVolID, 0 }, { &hiVolID, 0 } } },
            { "From the keyboard", { { &harmonyID, 1 }, { &loVolID, 0 }, { &hiVolID, 0 } } },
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
