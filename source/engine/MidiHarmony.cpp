#include "MidiHarmony.h"

#include <cstdlib>

namespace
{
// Which voices come in as the chord grows, and their places from low to high in a new stack.
constexpr int kEntryOrder[MidiHarmony::maxVoices] = { 1, 0, 2, 3 };
constexpr int kPitchOrder[MidiHarmony::maxVoices] = { 0, 2, 3, 1 };

constexpr int kAllNotesOff = 123, kAllSoundOff = 120;
} // namespace

bool MidiHarmony::handle (const std::uint8_t* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 3)
        return false;

    const auto status = data[0] & 0xf0;
    const int note = data[1] & 0x7f;
    const auto before = held;

    if (status == 0x90 && (data[2] & 0x7f) > 0)
        noteOn (note);
    else if (status == 0x80 || status == 0x90)
        noteOff (note);
    else if (status == 0xb0 && (note == kAllNotesOff || note == kAllSoundOff))
    {
        held = {};
        numHeld = 0;
    }
    return held != before;
}

void MidiHarmony::noteOn (int note) noexcept
{
    // A note played after every key was let go begins a new chord.
    if (numHeld == 0)
        latched.reset();
    latched.set ((size_t) note);

    auto& count = held[(size_t) note];
    if (count == 0)
        ++numHeld;
    if (count < 255)
        ++count;
}

void MidiHarmony::noteOff (int note) noexcept
{
    auto& count = held[(size_t) note];
    if (count == 0)
        return;
    if (--count == 0)
        --numHeld;
}

void MidiHarmony::reset() noexcept
{
    held = {};
    numHeld = 0;
    latched.reset();
}

bool MidiHarmony::update (bool latch, const Voices& present) noexcept
{
    chord = latched;
    if (! latch)
        for (size_t n = 0; n < held.size(); ++n)
            chord.set (n, held[n] > 0);

    std::array<int, 128> notes {};
    int numNotes = 0;
    pitchClasses = 0;
    for (int n = 0; n < 128; ++n)
        if (chord.test ((size_t) n))
        {
            notes[(size_t) numNotes++] = n;
            pitchClasses = (std::uint16_t) (pitchClasses | (1u << (n % 12)));
        }

    Voices active {};
    int numActive = 0;
    for (const auto v : kEntryOrder)
        if (present[(size_t) v] && numActive < numNotes)
            active[(size_t) v] = true, ++numActive;

    VoiceNotes next { noNote, noNote, noNote, noNote };
    std::bitset<128> taken;

    // Voice leading: of the voices that sang and sing on, the one nearest to a free note takes it,
    // and so on until each has one.
    for (;;)
    {
        int bestVoice = -1, bestNote = noNote, bestDistance = 128;
        for (int v = 0; v < maxVoices; ++v)
        {
            if (! active[(size_t) v] || next[(size_t) v] != noNote || voiceNotes[(size_t) v] == noNote)
                continue;
            for (int i = 0; i < numNotes; ++i)
            {
                const auto note = notes[(size_t) i];
                const auto distance = std::abs (note - voiceNotes[(size_t) v]);
                if (! taken.test ((size_t) note) && distance < bestDistance)
                    bestVoice = v, bestNote = note, bestDistance = distance;
            }
        }
        if (bestVoice < 0)
            break;
        next[(size_t) bestVoice] = bestNote;
        taken.set ((size_t) bestNote);
    }

    // Voices that come in take the notes left, from low to high in their places, the highest of them
    // the highest note left.
    int fresh[maxVoices] {};
    int numFresh = 0;
    for (const auto v : kPitchOrder)
        if (active[(size_t) v] && next[(size_t) v] == noNote)
            fresh[numFresh++] = v;
    int left[maxVoices] {};
    int numLeft = 0;
    for (int i = 0; i < numNotes && numFresh > 0; ++i)
        if (! taken.test ((size_t) notes[(size_t) i]))
            left[numLeft < numFresh ? numLeft++ : numFresh - 1] = notes[(size_t) i];
    for (int i = 0; i < numFresh; ++i)
        next[(size_t) fresh[i]] = left[i];

    const auto changed = next != voiceNotes;
    voiceNotes = next;
    return changed;
}
