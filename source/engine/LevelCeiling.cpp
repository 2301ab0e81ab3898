#include "LevelCeiling.h"

#include <algorithm>
#include <cmath>

namespace
{
// The levels compared, power averaged this long: slowly within a note, where R3's output wavers by
// about 0.7 dB from one 25 ms to the next, and quickly where the voice's level against the input's
// moves by more than changeRatio (a new note), so that the gain moves with the note.
constexpr double slowSeconds = 0.1, fastSeconds = 0.04;
constexpr double attackSeconds = 0.05, releaseSeconds = 0.15;
constexpr double changeRatio = 1.585; // 2 dB
constexpr double farRatio = 0.841; // -1.5 dB
constexpr double settleSeconds = 0.1; // after a change, the gain follows the quick levels this long
// Below this mean square (-70 dBFS) the input counts as silent, and the gain holds.
constexpr double silentPower = 1.0e-7;
// The gain holds where the input's chunk falls this far below its average (a note's end or a rest),
// where a voice's tail would otherwise read as a voice too loud.
constexpr double fallingPower = 0.5;

int chunkOf (std::int64_t sample) noexcept
{
    return (int) (sample / LevelCeiling::chunkSamples);
}
} // namespace

void LevelCeiling::InputLevels::prepare (int latencySamples, int maxBlockSize)
{
    latency = latencySamples;
    size_t size = 1;
    while (size < (size_t) ((latencySamples + maxBlockSize) / chunkSamples + 4))
        size *= 2;
    powers.assign (size, 0.0);
    reset();
}

void LevelCeiling::InputLevels::reset() noexcept
{
    std::fill (powers.begin(), powers.end(), 0.0);
    position = 0;
    sum = 0.0;
}

void LevelCeiling::InputLevels::add (const float* input, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        sum += (double) input[i] * input[i];
        const auto at = position + latency;
        if ((at + 1) % chunkSamples == 0)
        {
            powers[(size_t) chunkOf (at) & (powers.size() - 1)] = sum / chunkSamples;
            sum = 0.0;
        }
        ++position;
    }
}

double LevelCeiling::InputLevels::powerAt (std::int64_t chunk) const noexcept
{
    return powers[(size_t) chunk & (powers.size() - 1)];
}

void LevelCeiling::prepare (double sampleRate) noexcept
{
    auto coefficient = [&] (double seconds) { return 1.0 - std::exp (-chunkSamples / (seconds * sampleRate)); };
    slowCoefficient = coefficient (slowSeconds);
    fastCoefficient = coefficient (fastSeconds);
    settleChunks = std::max (1, (int) std::lround (settleSeconds * sampleRate / chunkSamples));
    attackCoefficient = coefficient (attackSeconds);
    releaseCoefficient = coefficient (releaseSeconds);
    ceiling = std::pow (10.0, ceilingDecibels / 10.0);
    reset();
}

void LevelCeiling::reset() noexcept
{
    sum = 0.0;
    slow = fast = {};
    settling = 0;
    gain = rampEnd = 1.0;
    step = 0.0;
}

float LevelCeiling::process (double power, std::int64_t t, const InputLevels& input) noexcept
{
    const auto now = (float) gain;
    gain += step;
    sum += power;
    if ((t + 1) % chunkSamples == 0)
        endChunk (t / chunkSamples, input);
    return now;
}

void LevelCeiling::endChunk (std::int64_t chunk, const InputLevels& input) noexcept
{
    const auto in = input.powerAt (chunk), out = sum / chunkSamples;
    sum = 0.0;
    slow.input += slowCoefficient * (in - slow.input);
    slow.voice += slowCoefficient * (out - slow.voice);
    fast.input += fastCoefficient * (in - fast.input);
    fast.voice += fastCoefficient * (out - fast.voice);

    // Held while the input is silent or falling away.
    auto target = rampEnd, coefficient = 0.0;
    if (slow.input > silentPower && fast.input > silentPower && in >= fallingPower * slow.input)
    {
        const auto slowRatio = slow.voice / slow.input, fastRatio = fast.voice / fast.input;
        if (fastRatio > changeRatio * slowRatio || slowRatio > changeRatio * fastRatio)
            settling = settleChunks;
        const auto ratio = settling > 0 ? fastRatio : slowRatio;
        target = ratio > ceiling ? std::sqrt (ceiling / ratio) : 1.0;
        // Far from its target (a new note's level), the gain moves as quickly as the levels do.
        const auto far = target < farRatio * rampEnd || rampEnd < farRatio * target;
        coefficient = settling > 0 || far ? fastCoefficient : target < rampEnd ? attackCoefficient : releaseCoefficient;
        // Settled, the slow levels start from the new note's.
        if (settling > 0 && --settling == 0)
            slow = fast;
    }
    auto end = rampEnd + (target - rampEnd) * coefficient;
    if (end > 1.0 - 1.0e-5)
        end = 1.0;
    // The gain ramps across the next chunk, from where this one's ramp ends, exactly.
    gain = rampEnd;
    rampEnd = end;
    step = (end - gain) / chunkSamples;
}
