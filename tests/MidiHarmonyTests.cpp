// Notes from a keyboard: which note each voice sings, the chord that stands in for the scale, and
// MIDI that a host or a keyboard gets wrong.
#include "KeyHarmony.h"
#include "MidiHarmony.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int none = MidiHarmony::noNote;
const MidiHarmony::Voices kAllVoices { true, true, true, true };
const MidiHarmony::Voices kLowAndHigh { true, true, false, false };

// The status byte carries the message type in its high four bits and the channel in its low four,
// so a channel must be 0 to 15: a press on channel 9 sends 0x99.
void send (MidiHarmony& harmony, std::uint8_t status, int note, int velocity = 100)
{
    const std::uint8_t bytes[3] = { status, (std::uint8_t) note, (std::uint8_t) velocity };
    harmony.handle (bytes, 3);
}
void press (MidiHarmony& h, int note, int channel = 0) { send (h, (std::uint8_t) (0x90 | channel), note); }
void release (MidiHarmony& h, int note, int channel = 0) { send (h, (std::uint8_t) (0x80 | channel), note, 0); }
} // namespace

TEST (MidiHarmony, EachVoiceTakesAHeldNoteAndMovesToTheNearestWhenTheChordChanges)
{
    struct Case
    {
        const char* name;
        MidiHarmony::Voices present;
        std::vector<int> first, second;     // chords held one after the other
        // The order is by voice, not by pitch: { 60, 67, 64, none } is the low voice on 60, the
        // high one on 67 and voice 3 between them on 64.
        MidiHarmony::VoiceNotes afterFirst, afterSecond; // low, high, voice 3, voice 4
    };
    // In the least-movement case, 58 to 64 and 65 to 67 move 6 + 2 = 8 semitones. Sending the high
    // voice to its nearest note, 64, would leave 67 to the low one: 1 + 9 = 10, and the voices
    // would cross. A single note goes to the high voice even where the low one is nearer, as with
    // 62 after 60 and 67.
    const Case cases[] = {
        { "one note: the high voice", kAllVoices, { 64 }, { 67 }, { none, 64, none, none }, { none, 67, none, none } },
        { "two: low and high", kAllVoices, { 60, 64 }, { 60, 65 }, { 60, 64, none, none }, { 60, 65, none, none } },
        { "three: voice 3 between", kAllVoices, { 60, 64, 67 }, { 59, 62, 67 }, { 60, 67, 64, none }, { 59, 67, 62, none } },
        { "four: all of them", kAllVoices, { 48, 60, 64, 67 }, { 50, 59, 65, 67 }, { 48, 67, 60, 64 }, { 50, 67, 59, 65 } },
        { "voice leading, not reshuffling", kAllVoices, { 60, 64, 67 }, { 60, 65, 69 }, { 60, 67, 64, none }, { 60, 69, 65, none } },
        { "the least movement in all, voices never cross", kLowAndHigh, { 58, 65 }, { 64, 67 }, { 58, 65, none, none }, { 64, 67, none, none } },
        { "a voice that is off stays off", kLowAndHigh, { 60, 64, 67 }, { 60, 64, 67, 71 }, { 60, 67, none, none }, { 60, 67, none, none } },
        { "fewer notes: voices fall silent", kAllVoices, { 60, 64, 67 }, { 62 }, { 60, 67, 64, none }, { none, 62, none, none } },
        { "more notes: the new voice takes what is left", kAllVoices, { 60, 67 }, { 60, 64, 67 }, { 60, 67, none, none }, { 60, 67, 64, none } },
    };

    for (const auto& c : cases)
    {
        MidiHarmony h;
        for (const auto note : c.first)
            press (h, note);
        // Only this result is checked: each first chord gives some voice a note, while in the case
        // of the voice that is off the second chord leaves the voice notes as they were.
        EXPECT_TRUE (h.update (false, c.present)) << c.name;
        EXPECT_EQ (h.getVoiceNotes(), c.afterFirst) << c.name;

        // There is no update between letting go and the new chord, so the voices move from the
        // first chord's notes and not from silence.
        for (const auto note : c.first)
            release (h, note);
        for (const auto note : c.second)
            press (h, note);
        h.update (false, c.present);
        EXPECT_EQ (h.getVoiceNotes(), c.afterSecond) << c.name;
    }
}

TEST (MidiHarmony, LatchKeepsTheLastChordUntilANoteIsPlayedAgain)
{
    MidiHarmony h;
    for (const auto note : { 60, 64, 67 })
        press (h, note);
    // The keys are up again before the first update, and latch is only an argument of update, so
    // the chord has to be remembered from the note messages themselves.
    for (const auto note : { 60, 64, 67 })
        release (h, note);

    h.update (true, kLowAndHigh);
    EXPECT_EQ (h.getVoiceNotes(), (MidiHarmony::VoiceNotes { 60, 67, none, none }));
    // One bit per pitch class, the note modulo 12: 60, 64 and 67 set bits 0, 4 and 7. The 64
    // counts although no voice sings it, with voice 3 off.
    EXPECT_EQ (h.getPitchClasses(), (1 << 0) | (1 << 4) | (1 << 7));

    // A note after all were let go begins the next chord; latch off, only what is held counts.
    press (h, 62);
    h.update (true, kLowAndHigh);
    EXPECT_EQ (h.getVoiceNotes(), (MidiHarmony::VoiceNotes { none, 62, none, none }));
    release (h, 62);
    h.update (false, kLowAndHigh);
    EXPECT_EQ (h.getVoiceNotes(), (MidiHarmony::VoiceNotes { none, none, none, none }));
    EXPECT_FALSE (h.hasChord());
}

TEST (MidiHarmony, BadMidiLeavesNoStuckNote)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and work
        // only on the object handed to them.
        void (*play) (MidiHarmony&);
    };
    // The all-notes-off case holds notes on channels 3 and 9 and sends controller 123 on channel
    // 5, so the message has to clear every channel, not just its own. Controller 120 is all sound
    // off.
    const Case cases[] = {
        { "a note-off without its note-on", [] (MidiHarmony& h) { release (h, 61); } },
        { "a note-on of velocity 0 lets go", [] (MidiHarmony& h) { press (h, 64); send (h, 0x90, 64, 0); } },
        { "all notes off", [] (MidiHarmony& h) { press (h, 64, 3); press (h, 67, 9); send (h, 0xb5, 123, 0); } },
        { "all sound off", [] (MidiHarmony& h) { press (h, 64); send (h, 0xb0, 120, 0); } },
        { "a note on two channels needs both note-offs",
          [] (MidiHarmony& h) { press (h, 64, 0); press (h, 64, 15); release (h, 64, 0); release (h, 64, 15); } },
        { "reset clears what is held and latched", [] (MidiHarmony& h) { press (h, 64); press (h, 67); h.reset(); } },
        { "a note held by a thousand note-ons", [] (MidiHarmony& h) {
              // Repeated note-ons must not pile up into something that a single all-notes-off
              // cannot clear.
              for (int i = 0; i < 1000; ++i)
                  press (h, 64);
              send (h, 0xb0, 123, 0); } },
    };

    for (const auto& c : cases)
    {
        MidiHarmony h;
        c.play (h);
        h.update (false, kAllVoices);
        EXPECT_EQ (h.getVoiceNotes(), (MidiHarmony::VoiceNotes { none, none, none, none })) << c.name;
        EXPECT_FALSE (h.hasChord()) << c.name;
    }

    // Short, empty and non-note messages change nothing.
    MidiHarmony h;
    press (h, 64);
    // The short message is a note-off for the held 64 without its velocity byte; were it acted on,
    // the high voice would lose its note and the last check would fail.
    const std::uint8_t shortMessage[2] = { 0x80, 64 }, pitchBend[3] = { 0xe0, 0, 64 }, clock[1] = { 0xf8 };
    EXPECT_FALSE (h.handle (shortMessage, 2));
    EXPECT_FALSE (h.handle (pitchBend, 3));
    EXPECT_FALSE (h.handle (clock, 1));
    EXPECT_FALSE (h.handle (nullptr, 0));
    h.update (false, kAllVoices);
    EXPECT_EQ (h.getVoiceNotes()[1], 64);
}

TEST (KeyHarmony, InAChordAStepCountsChordNotes)
{
    // The chords are masks of pitch classes, bit 0 for C: C major is C, E and G, and D7 is D, F
    // sharp, A and C.
    const std::uint16_t cMajor = (1 << 0) | (1 << 4) | (1 << 7), d7 = (1 << 2) | (1 << 6) | (1 << 9) | (1 << 0);
    struct Case
    {
        std::uint16_t chord;
        int sung, step;
        bool above;
        int semitones;
    };
    // A step of n moves n - 1 chord notes from the sung one, except that 8 is a plain octave:
    // counting seven chord notes up from E4 would reach G6, 27 semitones away, not 12. An empty
    // mask has no note to count, and a third above then gives 12.
    const Case cases[] = {
        { cMajor, 64, 2, true, 3 },   // E4: a second above is the next chord note, G4
        { cMajor, 64, 3, true, 8 },   // then C5
        { cMajor, 64, 4, true, 12 },  // then E5
        { cMajor, 64, 7, true, 24 },  // six chord notes up: E6
        { cMajor, 64, 2, false, -4 }, // below: C4
        { cMajor, 64, 3, false, -9 }, // G3
        { cMajor, 66, 2, true, 1 },   // F#4, no chord note: the next above is G4
        { cMajor, 64, 8, true, 12 },  // an octave is an octave
        { d7, 67, 2, true, 2 },       // G4 over D7: A4
        { d7, 67, 3, false, -5 },     // F#4, then D4
        { 0, 64, 3, true, 12 },       // no chord
    };
    for (const auto& c : cases)
        EXPECT_EQ (KeyHarmony::semitonesInChord (c.chord, c.step, c.above, c.sung), c.semitones)
            << "sung " << c.sung << ", step " << c.step << (c.above ? " above" : " below");
}
