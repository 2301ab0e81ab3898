#pragma once

#include <vector>

// Measurements on test signals, shared by the audio tests.
namespace audiomeasure
{
std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude = 0.5f);

// Gaussian white noise scaled so that its largest magnitude is exactly peak.
std::vector<float> noise (int numSamples, float peak, unsigned seed = 1);

// A sung vowel: harmonics under two formants, with vibrato; peak 0.5.
std::vector<float> vowel (double fundamental, double sampleRate, int numSamples);

// Noise bursts of 40 ms every 300 ms, for measuring delays through a pitch shift.
std::vector<float> noiseBursts (double sampleRate, int numSamples, unsigned seed = 1);

// Delay in samples (0 ... maxDelay) at which output's envelope best matches input's.
int envelopeDelay (const std::vector<float>& input, const std::vector<float>& output, double sampleRate, int maxDelay);

float peak (const float* samples, int numSamples);

// Frequency of the strongest spectral peak, interpolated between FFT bins.
double peakFrequency (const float* samples, int numSamples, double sampleRate);

double cents (double frequency, double reference);
} // namespace audiomeasure
