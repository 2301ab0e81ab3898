#pragma once

#include "PitchTracker.h"

#include <atomic>
#include <memory>
#include <vector>

// Whether each of Harlox's voices lets its formants move with its pitch rather than keep the input's.
// R2 keeps them from a spectral envelope known only at the input's harmonics: on a high note a voice
// below loses its fundamental (heard an octave up) and a voice above lands between harmonics (far too
// soft). So while the input holds a clear note that high the voice's formants move; with no clear
// note (a chord, noise, silence) they stay the input's.
class FormantChoice
{
public:
    FormantChoice();
    ~FormantChoice();

    // While no audio runs. Allocates; throws what PitchTracker throws.
    void prepare (double sampleRate, int maxBlockSize);
    void release();

    // Audio thread: numSamples of every channel's input from start on, its channels summed.
    void process (const float* const* input, int numChannels, int start, int numSamples) noexcept;
    // Audio thread: takes the note heard in the input given so far as the one followsPitch() answers for.
    void latch() noexcept;

    // Any thread: for the note heard now, whether a voice at this pitch scale lets its formants move.
    bool followsPitch (float pitchScale) const noexcept { return followsPitch (heardNote.load(), pitchScale); }

    // The voice below moves its formants from a sung D#4 (about 311 Hz) up, the voice above from its
    // own C5 (about 523 Hz) up: measured, docs/engine-measurements.md.
    static bool followsPitch (int sungNote, float pitchScale) noexcept;
    static constexpr int lowestSungNoteBelow = 63, lowestVoiceNoteAbove = 72;

private:
    std::unique_ptr<PitchTracker> tracker;
    std::vector<float> summed;
    std::atomic<int> heardNote { PitchTracker::noNote };

    FormantChoice (const FormantChoice&) = delete;
    FormantChoice& operator= (const FormantChoice&) = delete;
};
