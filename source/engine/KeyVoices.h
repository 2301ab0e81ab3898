#pragma once

#include "KeyHarmony.h"
#include "LevelCeiling.h"
#include "PitchTracker.h"
#include "VoiceEngine.h"

#include <rubberband/RubberBandStretcher.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Four voices that follow the sung note in a key: the pitch tracker hears the input, and each voice's
// stretcher (Rubber Band's R3 engine: its level does not depend on where its frames fall) is fed the
// input late enough that a new note's pitch is set where the note begins. A voice is sung from the
// input's mono mix, the signal the tracker hears, and comes out the same in every channel: one voice
// that its pan places in the stereo field (at half the work of a stretcher per channel, and a
// source panned to one side still gives voices where their pans say). The low and the high voice
// always sing; the third and fourth have a stretcher for below the sung note and one for above it
// (or on it), built as the low and the high voice's, and each stops while it does not sing: an Off
// voice costs nothing.
// Everything happens on the audio thread at positions of the input stream, fed to the stretchers in
// fixed chunks, each voice's on a grid of its own so that their bursts of work fall on different
// host blocks: the output does not depend on the host's block size or pace. Nothing is allocated,
// locked or built in process().
class KeyVoices : public VoiceEngine
{
public:
    static constexpr int numVoices = 4; // 0 low, 1 high, 2 and 3 either way
    // The stretchers: the low and the high voice's, the third and fourth voice's below the sung
    // note, and theirs above it or on it.
    static constexpr int numStretchers = 6;
    static constexpr int voiceOf (int stretcher) noexcept { return stretcher < 2 ? stretcher : 2 + stretcher % 2; }
    static constexpr bool isBelow (int stretcher) noexcept { return stretcher == 0 || stretcher == 2 || stretcher == 3; }
    static constexpr int maxChannels = 2;
    static constexpr double minSampleRate = 8000.0, maxSampleRate = 192000.0;
    // The note reported before the first note is sung.
    static constexpr int noNote = -1;

    // Where a voice's note comes from: its step in the key and scale, the note held for it on a
    // keyboard, or its step counted over the chord held there (the key and scale while none is).
    enum class Source
    {
        key,
        midiNotes,
        midiChord
    };

    struct Harmony
    {
        int key = 0;
        KeyHarmony::Scale scale = KeyHarmony::Scale::major;
        // Each voice's step as musicians count it: -2 (a second below) ... -8 (an octave below),
        // 2 ... 8 above, 1 the sung note itself, 0 off. The low voice sings below, the high one above.
        std::array<int, numVoices> steps { -6, 3, 0, 0 };
        // Semitones each voice's spectral envelope moves beside what formantsFollowPitch makes it.
        std::array<float, numVoices> formants {};
        // 0 ... 1: how far the voices' pitch wanders and how late they come in.
        float humanize = 0.0f;
        Source source = Source::key;
        // midiNotes: each voice's note, noNote for none; midiChord: bit n for each pitch class n held, 0 for none.
        std::array<int, numVoices> heldNotes { noNote, noNote, noNote, noNote };
        std::uint16_t chord = 0;

        bool operator== (const Harmony& other) const noexcept
        {
            return key == other.key && scale == other.scale && steps == other.steps && formants == other.formants
                && humanize == other.humanize && source == other.source && heldNotes == other.heldNotes
                && chord == other.chord;
        }
        bool operator!= (const Harmony& other) const noexcept { return ! operator== (other); }
    };

    KeyVoices();
    ~KeyVoices();

    // While no audio runs. Builds and warms the stretchers (allocates; takes a moment). Throws
    // std::invalid_argument for a rate outside 8 ... 192 kHz or 0 or more than two channels,
    // std::runtime_error when a stretcher cannot be built.
    void prepare (double sampleRate, int numChannels, int maxBlockSize, const Harmony& harmony);
    void release() override;

    // The harmony the voices take from the next prepare() or process() on. Audio thread, or while none runs.
    void setHarmony (const Harmony& newHarmony) noexcept { settingHarmony = newHarmony; }
    void prepare (double sampleRate, int numChannels, int maxBlockSize) override;
    bool canProcess (int channels) const noexcept override { return isPrepared() && channels == numChannels; }
    void process (const float* const* input, float* const* const* voiceOut, int channels, int numSamples) noexcept override;
    int getNumVoices() const noexcept override { return numVoices; }

    bool isPrepared() const noexcept override { return numChannels > 0; }
    int getNumChannels() const noexcept { return numChannels; }
    // The voices' delay against the input: a voice's look-ahead plus its stretcher's part, the longest
    // of the voices', whatever they sing.
    int getLatencySamples() const noexcept override { return latency; }
    // A harmony set in a block takes effect at the block's first input sample: it is heard one
    // latency after the block's start, where the output carries that input.
    int getChangeDelaySamples() const noexcept override { return latency; }

    // Audio thread: input holds numChannels channels of numSamples (1 ... maxBlockSize); each
    // voice's output is written, numSamples per channel.
    void process (const float* const* input, float* const* const* voiceOut, int numSamples, const Harmony& harmony) noexcept;

    // What the voices play now, as MIDI notes: the sung note and each voice's; noNote before the
    // first note and for a voice that is off. Any thread.
    int getSungNote() const noexcept { return sungNote.load (std::memory_order_relaxed); }
    int getVoiceNote (int voice) const noexcept { return voiceNote[(size_t) voice].load (std::memory_order_relaxed); }

    // Notes recognised too late to be set where they began, and blocks whose voice output was not
    // ready. Audio thread, or while none runs.
    int getLateChanges() const noexcept { return lateChanges; }
    int getUnderruns() const noexcept { return underruns; }
    // Whether a voice's stretchers run (the third and fourth stop while off). Audio thread, or while none runs.
    bool isRunning (int voice) const noexcept;

    // The last note a voice took: where it lands (input sample), the note sung, the voice's note, and
    // whether a new note brought it rather than a new key, scale or step. Before the first note the
    // notes are noNote and the landing is noLanding. Audio thread, or while none runs.
    static constexpr std::int64_t noLanding = -1;
    struct Taken
    {
        std::int64_t landing = noLanding;
        int sungNote = noNote, voiceNote = noNote;
        bool newNote = false;
    };
    const Taken& getTaken (int voice) const noexcept;

    // A stretcher's options and the fixed size of the chunks the stretchers are fed.
    static RubberBand::RubberBandStretcher::Options stretcherOptions (int stretcher) noexcept;
    static constexpr int chunkSamples = 256;
    // The input sample at which a voice's chunks end, modulo chunkSamples: a quarter of a chunk
    // apart between the voices.
    static constexpr int chunkPhase (int voice) noexcept { return voice * chunkSamples / numVoices; }

    // Humanize at 1: the widest a voice's pitch wanders either way, and each voice's lag.
    static constexpr double wanderCents = 15.0;
    static constexpr std::array<double, numVoices> lagSeconds { 0.018, 0.010, 0.035, 0.026 };
    // A voice's pitch off its note at an output sample, in cents, at humanize 1: two slow sines of
    // its own, within wanderCents. The voice is read this much later to wander so (in samples).
    static double wanderAt (int voice, std::int64_t outputSample, double sampleRate) noexcept;
    static double wanderDelayAt (int voice, std::int64_t outputSample, double sampleRate) noexcept;
    // The longest a note takes to be recognised after it begins, with room: a new note's pitch is
    // set this long after the input has come in, or later.
    static constexpr double lookAheadSeconds = 0.09;
    // A sung note's start and a change of the harmony (a new key held, a new step) at most this far
    // apart are one change, heard where the note begins.
    static constexpr double coincidingSeconds = 0.005;

    // A voice's content comes out later the lower its scale; each voice is read that much ahead, and
    // moves to its new place across this fade where a change lands.
    static constexpr double offsetFadeSeconds = 0.005;

    // Samples after a note's start at which a voice's new pitch is set, so that it is heard at the
    // start: the stretcher applies a new scale to input it still holds. The shift the voice leaves
    // plays no part where the sung note changes too (on a held one, see offsetFall).
    static int changeLeadSamples (int startPad, int newSemitones) noexcept;

    // Whether a voice's formants move with its pitch rather than stay the singer's. The envelope R3
    // preserves is known only at the sung harmonics: a voice below a high sung note would lose its
    // fundamental (it lies below the sung one, where nothing is known), and a high voice above would
    // land between harmonics, both heard an octave off or far too soft. There the formants move.
    static bool formantsFollowPitch (int sungNote, int voiceNote) noexcept;
    // The lowest sung note for which the voice below moves its formants (about 240 Hz), and the
    // lowest note of the voice above that does (about 440 Hz).
    static constexpr int lowestSungNoteWithFormantsBelow = 59, lowestVoiceNoteWithFormantsAbove = 69;
    // R3 gives a voice shifted down with the singer's formants 1 to 3 dB more level than the input;
    // this brings it back near the input's.
    static constexpr float preservedBelowGain = 0.8913f; // -1 dB
    // A voice above that keeps a sawtooth's formants comes out up to 8.5 dB louder than the input
    // (a vowel's at most 2.7 dB): each voice's level is held under a ceiling over the input's at
    // the same point of the stream (LevelCeiling). On by default; off only to compare against.
    void setLevelCeiling (bool on) noexcept { levelCeiling = on; }
    // The formant scale R3 is given for a voice this many semitones from the sung note, its
    // formants following the pitch or not, moved by `shift` semitones. 0 is R3's own choice: the
    // singer's formants, whatever the pitch.
    static double formantScaleFor (int semitones, bool followPitch, float shift) noexcept;

private:
    struct Event
    {
        std::int64_t landing; // the input sample where the voice takes the note's harmony
        std::int64_t known;   // input samples taken when it was scheduled
        int midiNote;
        bool newNote; // false: the same note under a new key, scale or step
        Harmony harmony; // the harmony in effect at the landing
    };

    // A key, scale or step set with the block that starts at an input sample, in effect from there.
    struct HarmonyChange
    {
        std::int64_t from;
        Harmony harmony;
    };

    // Where a voice's read moves to a new offset: at the output sample where a change lands.
    struct OffsetMove
    {
        std::int64_t landing; // output sample
        int offset;
        float gain;
        float humanize;
    };

    // The voice's backlog (input fed less output taken) is averaged over driftLooks looks. The first
    // average still holds the stretcher's start and is skipped; the second is where it settled, and
    // later ones are held near it.
    enum class Backlog
    {
        skippingStart,
        settling,
        settled
    };

    struct Voice
    {
        std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
        int pad = 0;           // the stretcher's start pad, which its timing figures scale with
        int lookAhead = 0;     // how far behind the input it is fed
        std::int64_t fed = 0;  // input samples fed to it
        // The stretcher's output after its start delay, as a stream of which sample i is heard at
        // output sample i - offset: the latency's silence first, then what the stretcher gave.
        juce::AudioBuffer<float> output;
        std::int64_t written = 0;
        int offset = 0, fadeFrom = 0; // where the voice is read, and was before the last change
        float gain = 1.0f, fadeFromGain = 1.0f; // its level now, and before the last change
        std::optional<std::int64_t> fadeStart; // output sample where the last move of the offset began
        std::array<OffsetMove, 32> moves {};    // a ring of the moves still ahead
        int firstMove = 0, numMoves = 0;
        std::array<Event, 64> events {};
        int firstEvent = 0, numEvents = 0;
        int formantsSet = 0; // events at the head of the queue whose formant choice is set
        int semitones = 0;       // the pitch set now
        double formantScale = 0.0; // the formant scale set now
        float humanize = 0.0f, fadeFromHumanize = 0.0f; // how far its read wanders, and did before the last change
        bool running = true;     // fed and played; the third and fourth voice stop while off
        int phase = 0;           // where its chunks end, modulo chunkSamples
        Taken taken;             // the note it harmonises now
        std::int64_t retrieved = 0; // output taken from the stretcher after its start delay
        size_t toDiscard = 0;
        int timeStep = 0;        // the time ratio's nudge: -1, 0 or 1
        std::int64_t backlogSum = 0; // input fed less output taken, summed over the looks so far
        int looks = 0;
        Backlog backlog = Backlog::skippingStart;
        std::int64_t settledBacklog = 0; // once backlog is settled
        LevelCeiling ceiling;
    };

    // Whether a stretcher sings its voice's step in a harmony.
    static bool sings (int stretcher, const Harmony& harmony) noexcept;
    // A stretcher's shift for an event: on its side of the sung note (the low voice's and a voice
    // below's 1 ... 12 semitones below it, the others as far above, or on it for a unison); a voice
    // that sings no note (no key held for it) is silent.
    static int semitonesFor (int stretcher, const Event& event) noexcept;
    static bool isSilent (int stretcher, const Event& event) noexcept;
    static double formantScaleFor (int stretcher, const Event& event) noexcept;
    int lagSamples (int stretcher, float humanize) const noexcept;
    // Everything that the harmony decides at the start, for the stream's first sample on.
    void begin (const Harmony& newHarmony) noexcept;
    // A stretcher reset, at its smallest shift, padded and trimmed.
    void restartStretcher (int stretcher) noexcept;
    // The third and fourth voice's stretchers: started from silence at the feed's place when they
    // come to sing, stopped once they no longer do and have faded out.
    void start (int stretcher) noexcept;
    void stopIfDone (int stretcher, const Harmony& now, std::int64_t outputEnd) noexcept;
    // A voice's feed from an input sample on: no events, no note taken, its drift watched afresh.
    static void restartFeed (Voice& voice, std::int64_t from) noexcept;
    // The harmony in effect at an input sample, from the changes still kept.
    const Harmony& harmonyAt (std::int64_t inputSample) const noexcept;
    void changeHarmony (const Harmony& newHarmony) noexcept;
    // A recognised note, and after it every later change of the harmony again for that note.
    void scheduleNote (const PitchTracker::Note& note) noexcept;
    // Where a voice's new pitch is meant to be set (its leads after the landing), and where it is:
    // there, or where the feed stood once the change was known.
    static std::int64_t plannedAt (const Voice& voice, int voiceIndex, const Event& event) noexcept;
    std::int64_t applyAt (const Voice& voice, int voiceIndex, const Event& event) const noexcept;
    std::int64_t formantsAt (const Voice& voice, int voiceIndex, const Event& event) const noexcept;
    static const Event& eventAt (const Voice& voice, int i) noexcept;
    void setFormants (Voice& voice, int voiceIndex, const Event& event) noexcept;
    void schedule (const Event& event) noexcept;
    void feed (int voice, std::int64_t until) noexcept;
    void feedPiece (Voice& voice, int length) noexcept;
    void applyDue (int voice) noexcept;
    void holdDrift (Voice& voice) noexcept;
    void retrieve (Voice& voice) noexcept;
    void play (int voiceIndex, float* const* out, std::int64_t start, int numSamples) noexcept;
    static int contentOffset (const Voice& voice, int semitones) noexcept;
    // A change of a voice's shift on a held sung note (a new key held for it, a new key or step) to a
    // higher scale: its content comes out sooner, and the voice's read offset falls by this
    // much. Read a fall later, a stretch of the stream is read twice; the read moves this much
    // before the landing, so that the stretch is the old pitch's, and the new scale is set
    // heldChangeExtraLead start pads later, where the stream turns to the new pitch at the landing
    // (docs/engine-measurements.md). A sung note's change, a voice falling silent or turned off: 0.
    static int offsetFall (const Voice& voice, int stretcher, const Event& event, int oldSemitones, int newSemitones) noexcept;
    static constexpr double heldChangeExtraLead = 0.16;
    // The level and the read offset the voice plays at once the moves queued are made.
    static const OffsetMove* lastMove (const Voice& voice) noexcept;
    static float gainAhead (const Voice& voice) noexcept;
    static int offsetAhead (const Voice& voice) noexcept;

    int sampleRate = 0;
    int numChannels = 0;
    int maxBlockSize = 0;
    int lookAhead = 0;
    int coinciding = 0;
    int latency = 0;
    std::int64_t position = 0; // input samples taken

    // The harmony before the kept changes, the changes in the order they were set (notes are
    // recognised late, so a note can land before a change that was set earlier), and the harmony
    // the product set last.
    Harmony harmony, settingHarmony;
    std::array<HarmonyChange, 16> harmonyChanges {};
    int firstHarmonyChange = 0, numHarmonyChanges = 0;
    std::unique_ptr<PitchTracker> tracker;
    juce::AudioBuffer<float> history; // the input, in a ring, until both voices have been fed it
    LevelCeiling::InputLevels inputLevels;
    bool levelCeiling = true;
    std::array<Voice, numStretchers> voices;
    std::vector<float> mono;
    juce::AudioBuffer<float> chunk, scratch;

    std::atomic<int> sungNote { noNote };
    std::array<std::atomic<int>, numVoices> voiceNote { noNote, noNote, noNote, noNote };
    int lateChanges = 0;
    int underruns = 0;

    KeyVoices (const KeyVoices&) = delete;
    KeyVoices& operator= (const KeyVoices&) = delete;
};
