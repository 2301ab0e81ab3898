#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

// Which note is sung: YIN on the input brought down to about 8 kHz, 5 ms at a time, turned into notes with hysteresis.
// A new note takes over once the pitch has stayed near another semitone, and steady, for 20 ms, so
// vibrato of up to +-50 cents and a slide between notes change the note once; analyses without a
// clear pitch (silence, breath, unvoiced consonants) change nothing, and the last note holds. Every
// note is reported with the input sample where it began: where a slide into it crossed halfway from
// the note before, or where it sounded after a rest. It is known some 50 to 90 ms after that.
// Built off the audio thread; process() allocates nothing and takes no lock.
class PitchTracker
{
public:
    struct Note
    {
        int midiNote;        // nearest semitone at A = 440 Hz
        std::int64_t start;  // input sample (counted from construction or reset) where it began
        std::int64_t recognised; // input samples taken when it was recognised
    };

    // Allocates. Throws std::invalid_argument for a rate outside 8 ... 384 kHz.
    explicit PitchTracker (double sampleRate);
    ~PitchTracker();

    void reset() noexcept;

    // Takes any number of samples of the input (the channels summed).
    void process (const float* input, int numSamples) noexcept;

    // The notes recognised since the last call, oldest first; false when there is none left.
    bool nextNote (Note& note) noexcept;

    // What getNote() gives before the first note is recognised.
    static constexpr int noNote = -1;

    // The note held now, or noNote before the first.
    int getNote() const noexcept { return note; }
    // Whether the last analysis heard the held note: a clear pitch within vibrato of it.
    bool hearsNote() const noexcept { return hearing; }

    // The lowest and highest notes it follows: E2 ... C6, with some room.
    static constexpr double minFrequency = 70.0, maxFrequency = 1200.0;

private:
    static int orderFor (double sampleRate) noexcept;
    double detect() noexcept; // the window's pitch in Hz, 0 where it has none
    void analyseHop() noexcept;
    std::int64_t startOf (int newNote) const noexcept;

    double sampleRate;
    int decimation;
    juce::dsp::FFT fft;
    int window = 0, hop = 0;             // in analysed samples
    int windowSamples = 0, hopSamples = 0; // the same in input samples
    int minPeriod = 2;
    int levelSpan = 1; // analysed samples a frame's level is measured over
    std::array<juce::dsp::IIR::Filter<float>, 2> antiAlias; // juce::IIRFilter would take a lock per sample
    std::vector<float> buffer, correlation, difference, raw;
    std::vector<juce::dsp::Complex<float>> packed, spectra;
    int filled = 0, phase = 0;
    std::int64_t position = 0; // input samples taken

    int note = noNote;
    bool hearing = false;
    int candidate = noNote, candidateHops = 0; // the other note a run of analyses is near, and its length
    std::int64_t runStart = 0;
    double runLow = 0.0, runHigh = 0.0; // the pitch's range over the candidate's run
    double runLevel = 0.0;
    int slideLag = 0;

    struct Frame
    {
        std::int64_t position; // input samples taken at the analysis; unanalysed before the first
        double semitones;      // NaN: no clear pitch
        double level;          // RMS of the analysis's newest 20 ms
    };
    // The position of a slot in recent that holds no analysis yet: before any input.
    static constexpr std::int64_t unanalysed = -1;
    std::array<Frame, 48> recent {}; // the last analyses, for where a slide crossed
    int recentWrite = 0;

    std::array<Note, 64> pending {};
    juce::AbstractFifo pendingFifo { (int) std::tuple_size_v<decltype (pending)> };

    PitchTracker (const PitchTracker&) = delete;
    PitchTracker& operator= (const PitchTracker&) = delete;
};
