#pragma once

#include <cstdint>
#include <vector>

// A ceiling on a voice's level against its input's at the same point of the stream: a slow gain of
// at most 1 that brings the voice down only while its level runs more than ceilingDecibels above
// the input's, and is exactly 1 otherwise. Levels are taken over fixed chunks of the stream, so the
// gain depends only on the stream, never on the host's blocks. Nothing is allocated after prepare().
class LevelCeiling
{
public:
    static constexpr int chunkSamples = 64;
    static constexpr float ceilingDecibels = 2.8f;

    // The input's level per chunk, in a ring indexed by the output chunk that carries it (the input
    // one latency earlier).
    class InputLevels
    {
    public:
        // While no audio runs: room for the latency and a block of the stream.
        void prepare (int latencySamples, int maxBlockSize);
        void reset() noexcept;
        // The stream's next samples (the voices' input), in order.
        void add (const float* input, int numSamples) noexcept;
        // The input's mean square in output chunk k.
        double powerAt (std::int64_t chunk) const noexcept;

    private:
        std::vector<double> powers;
        int latency = 0;
        std::int64_t position = 0;
        double sum = 0.0;
    };

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    // The gain for the voice's output sample t, given that sample's power; called for each output
    // sample in order.
    float process (double power, std::int64_t t, const InputLevels& input) noexcept;

private:
    void endChunk (std::int64_t chunk, const InputLevels& input) noexcept;

    struct Levels
    {
        double input = 0.0, voice = 0.0; // mean squares
    };

    double slowCoefficient = 0.0, fastCoefficient = 0.0, attackCoefficient = 0.0, releaseCoefficient = 0.0, ceiling = 1.0;
    int settleChunks = 1;
    double sum = 0.0;
    Levels slow, fast;
    int settling = 0; // chunks left in which the gain follows the quick levels
    double gain = 1.0, rampEnd = 1.0, step = 0.0; // the gain now, where its ramp ends with the chunk, and its step
};
