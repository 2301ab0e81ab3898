#include "HarloxParameters.h"

#include "FastRubberBandPitchShifter.h"
#include "PluginProcessor.h"

const ProductSpec& harloxSpec()
{
    using Kind = ParameterSpec::Kind;
    static const ProductSpec spec {
        "Harlox",
        "PARAMS",
        0,
        ProductSpec::TypedEntry::leadingNumber,
        {
            { &loIntervalID, "Low Interval", Kind::choice, 0, 11, 11, "", namesOf (kIntervals) },
            { &loVolID, "Low Vol", Kind::number, -60, 12, 0, "dB" },
            { &hiIntervalID, "High Interval", Kind::choice, 0, 11, 6, "", namesOf (kIntervals) },
            { &hiVolID, "High Vol", Kind::number, -60, 12, 0, "dB" },
            { &inputID, "Input", Kind::number, -24, 24, 0, "dB" },
            { &mixID, "Mix", Kind::number, 0, 100, 100, "%" },
            { &outputID, "Output", Kind::number, -24, 24, 0, "dB" },
        },
        {},
        0,
        FastRubberBandPitchShifter::minSampleRate,
        FastRubberBandPitchShifter::maxSampleRate,
        nullptr,
        [] () -> std::unique_ptr<ZuProcessorBase> { return std::make_unique<ZuHarloxAudioProcessor>(); },
    };
    return spec;
}
