#pragma once

#include <vector>

// Measurements on test signals, shared by the audio tests.
namespace audiomeasure
{
std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude = 0.5f);

// Frequency of the strongest spectral peak, interpolated between FFT bins.
double peakFrequency (const float* samples, int numSamples, double sampleRate);

double cents (double frequency, double reference);
} // namespace audiomeasure
