/*
 * Feeds the summed channels to a pitch tracker in process(), publishes its note through an atomic
 * in latch(), and compares that note with a threshold in followsPitch(), so answers for the heard
 * note change only at latch(), prepare() or release().
 */
#include "FormantChoice.h"

#include <algorithm>
#include <cmath>

FormantChoice::FormantChoice() = default;
FormantChoice::~FormantChoice() = default;

void FormantChoice::prepare (double sampleRate, int maxBlockSize)
{
    tracker = std::make_unique<PitchTracker> (sampleRate);
    // At least one sample, as process() advances by this buffer's size and would loop forever on
    // an empty one.
    summed.assign ((size_t) juce::jmax (1, maxBlockSize), 0.0f);
    heardNote = PitchTracker::noNote;
}

void FormantChoice::release()
{
    tracker.reset();
    summed = {};
    heardNote = PitchTracker::noNote;
}

void FormantChoice::process (const float* const* input, int numChannels, int start, int numSamples) noexcept
{
    if (tracker == nullptr || numChannels < 1)
        return;

    for (int done = 0; done < numSamples;)
    {
        const auto n = juce::jmin (numSamples - done, (int) summed.size());
        std::copy_n (input[0] + start + done, n, summed.begin());
        for (int channel = 1; channel < numChannels; ++channel)
            juce::FloatVectorOperations::add (summed.data(), input[channel] + start + done, n);
        tracker->process (summed.data(), n);
        done += n;
    }
}

void FormantChoice::latch() noexcept
{
    heardNote = tracker != nullptr && tracker->hearsNote() ? tracker->getNote() : PitchTracker::noNote;
}

bool FormantChoice::followsPitch (int sungNote, float pitchScale) noexcept
{
    if (sungNote == PitchTracker::noNote)
        return false;
    if (pitchScale < 1.0f)
        return sungNote >= lowestSungNoteBelow;
    // Judged by the voice's own note: at scale 1.5 the shift rounds to 7 semitones, so sung 65
    // gives 72 and follows, 64 does not.
    return sungNote + std::lround (12.0 * std::log2 ((double) pitchScale)) >= lowestVoiceNoteAbove;
}
