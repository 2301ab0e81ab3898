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

    // The stretcher computes a whole frame every so many input samples and little in between.
    // Where its frames fall: framePhase (0 ... 1) is the fraction of the frame period at which they
    // fall, counted in a stream whose sample streamStart is this shifter's first input sample; a
    // negative framePhase, or a rate below 32 kHz, leaves them where they fall. Shifters given different phases of one
    // stream compute their frames in different host blocks instead of all in the same ones.
    struct FrameSchedule
    {
        double framePhase;
        long long streamStart;
    };

    // numChannels is accepted for interface symmetry; the shifter is always mono.
    // Throws std::invalid_argument for a rate outside 8000..384000 or a scale that is not
    // finite or outside (0, 8], std::runtime_error when the stretcher cannot be built.
    FastRubberBandPitchShifter (int sampleRate, size_t numChannels, float pitchScale, FrameSchedule schedule = { -1.0, 0 });
    ~FastRubberBandPitchShifter();

    // input and output point to one channel pointer each; input and output may alias.
    void process (const float* const* input, float* const* output, int numSamples) noexcept;

    int getSampleRate() const noexcept { return sampleRate; }
    size_t getLatencySamples() const noexcept { return latencySamples; }
    size_t getBlockSize() const noexcept { return blockSize; }
    size_t getBufferSize() const noexcept { return bufferSize; }
    // Input samples between two of the stretcher's frames, as measured while it was built (0 if not).
    size_t getFramePeriod() const noexcept { return framePeriod; }
    // How many times output came out of the stretcher: once for each frame it computed.
    long long getFramesComputed() const noexcept { return framesComputed; }

    static RubberBand::RubberBandStretcher::Options optionsForSampleRate (int sampleRate) noexcept;
    static size_t blockSizeForSampleRate (int sampleRate) noexcept;
    // 50 ms: the latency wherever the stretcher needs no more.
    static size_t nominalLatencyForSampleRate (int sampleRate) noexcept;

private:
    void resetAndPrime (FrameSchedule schedule) noexcept;
    void moveFrames (FrameSchedule schedule);
    void feed (const float* input, size_t numSamples) noexcept;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    std::unique_ptr<FloatFifo> outputFifo;
    std::vector<float> scratchBuffer;
    int sampleRate = 0;
    float pitchScale = 1.0f;
    size_t blockSize = 512;
    size_t latencySamples = 0;
    size_t bufferSize = 0;
    size_t samplesToDiscard = 0;
    size_t framePeriod = 0;
    long long framesComputed = 0;

    FastRubberBandPitchShifter (const FastRubberBandPitchShifter&) = delete;
    FastRubberBandPitchShifter& operator= (const FastRubberBandPitchShifter&) = delete;
};
