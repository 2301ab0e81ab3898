#pragma once

#include <array>
#include <bitset>
#include <cstdint>

// The notes held on a keyboard and the harmony they give the voices: in MIDI Notes mode each voice
// sings a held note, handed on with voice leading when the chord changes; in MIDI Chord mode the
// chord's pitch classes stand in for the scale. Reads MIDI messages as raw bytes, on any channel;
// nothing is allocated. Audio thread, or while none runs.
class MidiHarmony
{
public:
    static constexpr int maxVoices = 4; // 0 low, 1 high, 2 voice 3, 3 voice 4
    static constexpr int noNote = -1;
    using VoiceNotes = std::array<int, maxVoices>;
    using Voices = std::array<bool, maxVoices>;

    // One MIDI message: note-ons and note-offs (a note-on of velocity 0 included) change the notes
    // held on its channel; all-notes-off and all-sound-off, on any channel, let every note go, latched
    // ones too; anything else is ignored, as is a note-off of a note not held. Returns whether the
    // notes held changed.
    bool handle (const std::uint8_t* data, int numBytes) noexcept;
    // Lets every note go, latched ones too (a transport stop, a reset).
    void reset() noexcept;

    // The chord in effect: the notes held, or with latch the last chord played until a note is
    // played after all were let go. Then which note each voice sings (noNote: none; voices not
    // present take none): one note goes to the high voice, two to the low and the high voice, three
    // and four bring voices 3 and 4 in; a chord change moves each voice that sang to the nearest
    // note no other voice takes. Returns whether any voice's note changed.
    bool update (bool latch, const Voices& present) noexcept;

    const VoiceNotes& getVoiceNotes() const noexcept { return voiceNotes; }
    // The chord in effect at the last update, as pitch classes: bit n for pitch class n (C = 0).
    std::uint16_t getPitchClasses() const noexcept { return pitchClasses; }
    bool hasChord() const noexcept { return pitchClasses != 0; }
    // The chord in effect at the last update: bit n for MIDI note n.
    const std::bitset<128>& getChord() const noexcept { return chord; }

private:
    bool anyHeld() const noexcept;

    std::array<std::bitset<128>, 16> held; // per channel, the notes on and not yet let go
    std::bitset<128> latched; // the chord played last, kept after its keys are let go
    std::bitset<128> chord;   // the chord in effect
    std::uint16_t pitchClasses = 0;
    VoiceNotes voiceNotes { noNote, noNote, noNote, noNote };
};
