#include "KeyParameters.h"

#include "KeyProcessor.h"

const ProductSpec& keySpec()
{
    using Kind = ParameterSpec::Kind;
    constexpr auto relaxed = ParameterSpec::ChoiceNames::relaxed;
    static const ProductSpec spec {
        "Harlox Key",
        "HARLOXKEY",
        1,
        ProductSpec::TypedEntry::strict,
        {
            { &keyID, "Key", Kind::choice, 0, 11, 0, "", namesOf (kKeys), relaxed, namesOf (kKeyOtherSpellings) },
            { &scaleID, "Scale", Kind::choice, 0, 4, 0, "", namesOf (kScales), relaxed },
            { &loStepID, "Low Step", Kind::choice, 0, 6, 4, "", namesOf (kSteps), relaxed, {}, "low" },
            { &loVolID, "Low Vol", Kind::number, -60, 12, 0, "dB" },
            { &hiStepID, "High Step", Kind::choice, 0, 6, 1, "", namesOf (kSteps), relaxed, {}, "high" },
            { &hiVolID, "High Vol", Kind::number, -60, 12, 0, "dB" },
            { &inputID, "Input", Kind::number, -24, 24, 0, "dB" },
            { &mixID, "Mix", Kind::number, 0, 100, 100, "%" },
            { &outputID, "Output", Kind::number, -24, 24, 0, "dB" },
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
    return spec;
}
