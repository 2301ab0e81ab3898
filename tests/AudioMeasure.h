#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// Measurements on test signals, shared by the audio tests.
namespace audiomeasure
{
std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude = 0.5f);

// Gaussian white noise scaled so that its largest magnitude is exactly peak.
std::vector<float> noise (int numSamples, float peak, unsigned seed = 1);

// A sung vowel: harmonics under two formants, with vibrato; peak 0.5.
std::vector<float> vowel (double fundamental, double sampleRate, int numSamples);

// A band-limited sawtooth (harmonics up to 5 kHz): a harmonically rich steady tone.
std::vector<float> sawtooth (double frequency, double sampleRate, int numSamples, float amplitude = 0.3f);

// Noise bursts of 40 ms every 300 ms, for measuring delays through a pitch shift.
std::vector<float> noiseBursts (double sampleRate, int numSamples, unsigned seed = 1);

// Delay in samples (0 ... maxDelay) at which output's envelope best matches input's.
int envelopeDelay (const std::vector<float>& input, const std::vector<float>& output, double sampleRate, int maxDelay);

float peak (const float* samples, int numSamples);

// RMS of consecutive windows of `window` samples each.
std::vector<double> rmsWindows (const float* samples, int numSamples, int window);

// Power of one frequency in a Hann-windowed stretch (Goertzel).
double tonePower (const float* samples, int numSamples, double frequency, double sampleRate);

// Where one tone hands over to another, searched on a grid of `step` samples from `from` to `to`:
// the first window centre at which the new tone's amplitude is above the old's, the one from which
// it stays so (-1 where there is none), and the centre of the handover, where the new tone's power
// before it equals the old tone's after it (the middle of a cross-fade, the point of a splice, and
// not moved by a ragged stretch in between as `lasting` is). Hann-weighted windows of `window`
// samples; both tones are fitted together by least squares, so neither leaks into the other's
// measure where the window is too short to resolve them (two low notes a tone apart in 20 ms).
struct Handover
{
    int first = -1, lasting = -1, centre = -1;
};
Handover handover (const std::vector<float>& samples, int from, int to, int step, int window, double oldFrequency,
                   double newFrequency, double sampleRate);

// Largest difference between neighbouring samples.
float largestStep (const float* samples, int numSamples);

// Frequency of the strongest spectral peak, interpolated between FFT bins.
double peakFrequency (const float* samples, int numSamples, double sampleRate);

double cents (double frequency, double reference);

// The frequency of a MIDI note at A = 440 Hz.
double frequencyOf (int midiNote);

struct Note
{
    int midiNote;
    double start, end; // seconds
};

// Sine notes joined phase-continuously, with a rest of silence before the first and after the last.
std::vector<float> sineMelody (const std::vector<Note>& notes, double sampleRate, double seconds);

struct FramesInTune
{
    int right = 0, frames = 0;
    // At least this share of the frames right, and enough frames to say so.
    bool atLeast (double share, int fewestFrames) const { return frames >= fewestFrames && right >= share * frames; }
};

// Of the 40 ms windows every 10 ms from 40 ms after each note's start to its end in an aligned
// output, how many have their strongest peak within 50 cents of that note's expected MIDI note.
FramesInTune framesInTune (const std::vector<float>& aligned, const std::vector<Note>& notes,
                           const std::vector<int>& expectedNotes, double sampleRate);

struct Sung
{
    int midiNote; // -1: a rest filled with breath noise
    double seconds;
};

struct Melody
{
    std::vector<float> samples;
    // Where each note begins: its first sound after a rest, or where the slide into it crosses halfway
    // from the note before (the middle of the first and the last crossing, as vibrato can cross twice).
    struct Start
    {
        double seconds;
        int midiNote;
    };
    std::vector<Start> starts;
    struct Rest
    {
        double from, to; // seconds
    };
    std::vector<Rest> rests;

    // Where sung note n ends: at the next note's start, a rest or the end of the melody.
    double endOf (size_t n, double rate) const;
};

// A voice-like tone: harmonics shaped by three vowel formants, vibrato, slides between joined notes,
// short fades next to rests, and low breath noise in the rests.
Melody sing (const std::vector<Sung>& notes, double rate, double slideSeconds, double vibratoCents, unsigned seed);
} // namespace audiomeasure
