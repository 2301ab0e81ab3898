#pragma once

#include "FloatFifo.h"

#include <rubberband/RubberBandStretcher.h>

#include <cstddef>
#include <memory>
#include <vector>

// Mono, block-synchronous pitch shifter around one real-time Rubber Band stretcher:
// every call takes numSamples samples and writes exactly numSamples samples, the shifted
// input delayed by exactly getLatencySamples(). The latency depends on the sample rate only.
class FastRubberBandPitchShifter
{
public:
    static constexpr int maxBlockSamples = 8192;
    // Below this rate Rubber Band's R2 engine hangs or divides by zero while it sizes its windows.
    static constexpr int minSampleRate = 8000;
    static constexpr int maxSampleRate = 384000;
    static constexpr float maxPitchScale = 8.0f;

    // How the stretcher starts. afterSilence: padded with silence, as Rubber Band advises; the first
    // call after construction allocates nothing. onInput (up to 96 kHz): its first frames hold the
    // input itself and its phases are set from it, so a steady tone comes out at one level wherever
    // the stretcher starts in it; its first output allocates (the resampler's filter), so this is
    // for a shifter warmed with recent input before the audio thread takes it over.
    enum class Start { afterSilence, onInput };

    // Throws std::invalid_argument for a rate outside 8000..384000 or a scale that is not
    // finite or outside (0, 8], std::runtime_error when the stretcher cannot be built.
    // The channel count is taken and not used: the shifter is mono (the constructor's form is fixed).
    FastRubberBandPitchShifter (int sampleRate, size_t numChannels, float pitchScale, Start start = Start::afterSilence);
    ~FastRubberBandPitchShifter();

    // input and output point to one channel pointer each; input and output may alias.
    void process (const float* const* input, float* const* output, int numSamples) noexcept;

    // Whether the voice's formants move with its pitch rather than stay the input's, from the input
    // fed next on; the input's are kept until this is set. Only where the options preserve them.
    void setFormantsFollowPitch (bool follow) noexcept;

    int getSampleRate() const noexcept { return sampleRate; }
    float getPitchScale() const noexcept { return pitchScale; }
    size_t getLatencySamples() const noexcept { return latencySamples; }

    static RubberBand::RubberBandStretcher::Options optionsForSampleRate (int sampleRate) noexcept;
    static size_t blockSizeForSampleRate (int sampleRate) noexcept;
    // 50 ms: the latency wherever the stretcher needs no more.
    static size_t nominalLatencyForSampleRate (int sampleRate) noexcept;

private:
    void resetAndPrime (Start start) noexcept;
    void feed (const float* input, size_t numSamples) noexcept;
    void retrieveOutput();
    void alignToFrames();
    bool preservesFormants() const noexcept;
    // Silence this long has left nothing of the last sound in the stretcher or its output.
    size_t longSilence() const noexcept { return 2 * latencySamples; }

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    std::unique_ptr<FloatFifo> outputFifo;
    std::vector<float> scratchBuffer;
    int sampleRate = 0;
    float pitchScale = 1.0f;
    size_t blockSize = 512;
    size_t latencySamples = 0;
    size_t bufferSize = 0;
    size_t samplesToDiscard = 0;
    int primingFrames = 0; // processing calls with output left before the voice's own transients
    size_t silentRun = 0;  // silent input samples fed since the last sound
    bool alignsAfterSilence = false;
    bool formantsFollowPitch = false;
    size_t streamFed = 0;  // samples fed since the stretcher was reset, whose frames step through them

    FastRubberBandPitchShifter (const FastRubberBandPitchShifter&) = delete;
    FastRubberBandPitchShifter& operator= (const FastRubberBandPitchShifter&) = delete;
};
