/*
 * Builds the table of Harlox's parameters once, on the first call, and returns the same object
 * from then on, so the processor base can keep a reference to it. The editor finds its controls by
 * this order, index for index.
 */
#include "HarloxParameters.h"

#include "FastRubberBandPitchShifter.h"
#include "PluginProcessor.h"

const ProductSpec& harloxSpec()
{
    // The interval defaults are indices into kIntervals: 11 is P8, twelve semitones, and 6 is P5,
    // seven.
    static const ProductSpec product {
        "Harlox",
        "PARAMS",
        0,
        ProductSpec::TypedEntry::leadingNumber,
        {
            ParameterSpec::choice (loIntervalID, "Low Interval", namesOf (kIntervals), 11),
            ParameterSpec::number (loVolID, "Low Vol", -60, 12, 0, "dB"),
            ParameterSpec::choice (hiIntervalID, "High Interval", namesOf (kIntervals), 6),
            ParameterSpec::number (hiVolID, "High Vol", -60, 12, 0, "dB"),
            ParameterSpec::number (inputID, "Input", -24, 24, 0, "dB"),
            ParameterSpec::number (mixID, "Mix", 0, 100, 100, "%"),
            ParameterSpec::number (outputID, "Output", -24, 24, 0, "dB"),
        },
        {},
        0,
        FastRubberBandPitchShifter::minSampleRate,
        FastRubberBandPitchShifter::maxSampleRate,
        nullptr,
        [] () -> std::unique_ptr<ZuProcessorBase> { return std::make_unique<ZuHarloxAudioProcessor>(); },
    };
    return product;
}
