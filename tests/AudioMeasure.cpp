#include "AudioMeasure.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace audiomeasure
{
std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude)
{
    std::vector<float> samples ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        samples[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * i / sampleRate);
    return samples;
}

double peakFrequency (const float* samples, int numSamples, double sampleRate)
{
    int order = 0;
    while (order < 17 && (2 << order) <= numSamples)
        ++order;
    const int length = 1 << order;

    // Hann window, four times zero padding, then a Gaussian fit through the peak bin and its neighbours.
    juce::dsp::FFT fft (order + 2);
    std::vector<float> data ((size_t) fft.getSize() * 2, 0.0f);
    for (int i = 0; i < length; ++i)
        data[(size_t) i] = samples[i] * (float) (0.5 - 0.5 * std::cos (2.0 * M_PI * i / length));
    fft.performFrequencyOnlyForwardTransform (data.data());

    const int bins = fft.getSize() / 2;
    int peak = 1;
    for (int i = 2; i < bins - 1; ++i)
        if (data[(size_t) i] > data[(size_t) peak])
            peak = i;

    const double a = std::log (data[(size_t) peak - 1] + 1e-30), b = std::log (data[(size_t) peak] + 1e-30),
                 c = std::log (data[(size_t) peak + 1] + 1e-30);
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (peak + offset) * sampleRate / fft.getSize();
}

double cents (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}
} // namespace audiomeasure
