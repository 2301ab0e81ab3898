#include "MidiHarmony.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Which voices come in as the chord grows, and their places from low to high in a new stack.
constexpr int kEntryOrder[MidiHarmony::maxVoices] = { 1, 0, 2, 3 };
constexpr int kPitchOrder[MidiHarmony::maxVoices] = { 0, 2, 3, 1 };

constexpr size_t kAllNotesOff = 123, kAllSoundOff = 120;
} // namespace

bool MidiHarmony::handle (const std::uint8_t* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 3)
        return false;

    const auto status = data[0] & 0xf0;
    auto& channel = held[(size_t) (data[0] & 0x0f)];
    const auto note = (size_t) (data[1] & 0x7f);
    const auto before = held;

    if (status == 0x90 && (data[2] & 0x7f) > 0)
    {
        // A note played after every key was let go begins a new chord.
        if (! anyHeld())
            latched.reset();
        latched.set (note);
        channel.set (note);
    }
    else if (status == 0x80 || status == 0x90)
        channel.reset (note);
    else if (status == 0xb0 && (note == kAllNotesOff || note == kAllSoundOff))
        reset();
    return held != before;
}

bool MidiHarmony::anyHeld() const noexcept
{
    for (const auto& channel : held)
        if (channel.any())
            return true;
    return false;
}

void MidiHarmony::reset() noexcept
{
    for (auto& channel : held)
        channel.reset();
    latched.reset();
}

bool MidiHarmony::update (bool latch, const Voices& present) noexcept
{
    chord = latched;
    if (! latch)
    {
        chord.reset();
        for (const auto& channel : held)
            chord |= channel;
    }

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

    // Voice leading: the voices that sang and sing on move to notes in the order they stood in, by
    // as little in all as the notes allow, which never crosses two of them (the least movement on
    // a line keeps the order).
    int led[maxVoices] {};
    int numLed = 0;
    for (int v = 0; v < maxVoices; ++v)
        if (active[(size_t) v] && voiceNotes[(size_t) v] != noNote)
            led[numLed++] = v;
    std::sort (led, led + numLed, [this] (int a, int b) { return voiceNotes[(size_t) a] < voiceNotes[(size_t) b]; });

    if (numLed > 0)
    {
        // cost[i][j]: the least movement of the first i voices onto the first j notes.
        constexpr int unreachable = 1 << 20;
        std::array<std::array<int, 129>, maxVoices + 1> cost {};
        for (int i = 1; i <= numLed; ++i)
            cost[(size_t) i][0] = unreachable;
        for (int i = 1; i <= numLed; ++i)
            for (int j = 1; j <= numNotes; ++j)
                cost[(size_t) i][(size_t) j] = std::min (cost[(size_t) i][(size_t) j - 1],
                                                         cost[(size_t) i - 1][(size_t) j - 1]
                                                             + std::abs (notes[(size_t) j - 1] - voiceNotes[(size_t) led[i - 1]]));
        for (int i = numLed, j = numNotes; i > 0; --j)
            if (cost[(size_t) i][(size_t) j] != cost[(size_t) i][(size_t) j - 1])
            {
                next[(size_t) led[i - 1]] = notes[(size_t) j - 1];
                taken.set ((size_t) notes[(size_t) j - 1]);
                --i;
            }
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
