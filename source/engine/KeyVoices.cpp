#include "KeyVoices.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using Stretcher = RubberBand::RubberBandStretcher;

namespace
{
constexpr int driftInterval = 1024; // input samples between two looks at the stretchers' backlog
constexpr int driftLooks = 64;      // looks averaged (1.4 s at 48 kHz): the backlog moves by hundreds with R3's bursts and scales
constexpr double timeNudge = 0.0005; // the time ratio's step either side of 1
constexpr int driftLimit = 1024;    // average backlog off where it settled that starts a nudge ...
constexpr int driftSettled = 256;   // ... and where the nudge ends
constexpr int warmSamples = 8192;   // fed at every ratio a voice can take while it is built

double scaleFor (double semitones) noexcept
{
    return std::exp2 (semitones / 12.0);
}

// A position's place after the last multiple of `grid` shifted by `phase`: 0 ... grid - 1.
std::int64_t placeOnGrid (std::int64_t position, int phase, int grid) noexcept
{
    return ((position - phase) % grid + grid) % grid;
}

// Humanize's wander: each voice's two sines (Hz, radians), weighted so that their sum stays within 1.
constexpr double kWanderHz[KeyVoices::numVoices][2] = { { 0.29, 0.71 }, { 0.37, 0.53 }, { 0.23, 0.61 }, { 0.31, 0.83 } };
constexpr double kWanderPhases[KeyVoices::numVoices][2] = { { 0.0, 2.2 }, { 1.7, 0.6 }, { 3.1, 5.0 }, { 4.4, 1.3 } };
constexpr double kWanderWeights[2] = { 0.6, 0.4 };
} // namespace

Stretcher::Options KeyVoices::stretcherOptions (int stretcher) noexcept
{
    // At the low voice's pitches the short window moves where a note lands by where it falls against
    // the hops, and the standard window does not; the high voice lands on time with the short window,
    // which costs about half as much (docs/engine-measurements.md). The third and fourth voice's
    // stretchers take the window of the voice on their side. Every stretcher resamples after it
    // stretches: resampled before (R3's choice above 1 otherwise), each change of scale lost some
    // output, and a voice above moved by many changes on a held note fell behind until it ran dry.
    const auto window = isBelow (stretcher) ? Stretcher::OptionWindowStandard : Stretcher::OptionWindowShort;
    return Stretcher::OptionProcessRealTime | Stretcher::OptionEngineFiner | window | Stretcher::OptionFormantPreserved
         | Stretcher::OptionPitchHighConsistency;
}

int KeyVoices::changeLeadSamples (int pad, int newSemitones) noexcept
{
    // A new scale is applied to the input the stretcher still holds, so it is heard early, by more the
    // lower the scale, on either side of 1. Fitted in start pads to where the voice's own content
    // changes (docs/engine-measurements.md).
    return (int) std::lround (pad * (0.806 + 1.009 / scaleFor (newSemitones)));
}

KeyVoices::KeyVoices() = default;

KeyVoices::~KeyVoices()
{
    release();
}

bool KeyVoices::sings (int stretcher, const Harmony& harmony) noexcept
{
    const auto step = harmony.steps[(size_t) voiceOf (stretcher)];
    return stretcher < 2 || (step != 0 && (step < 0) == isBelow (stretcher));
}

bool KeyVoices::isSilent (int stretcher, const Event& event) noexcept
{
    return event.harmony.source == Source::midiNotes && event.harmony.heldNotes[(size_t) voiceOf (stretcher)] == noNote;
}

int KeyVoices::semitonesFor (int stretcher, const Event& event) noexcept
{
    const auto& h = event.harmony;
    const auto step = h.steps[(size_t) voiceOf (stretcher)];
    if (step == 0)
        return 0;
    const auto unison = step == 1, above = step > 0;
    if (h.source == Source::key || (h.source == Source::midiChord && h.chord == 0))
        return unison ? 0 : KeyHarmony (h.key, h.scale, std::abs (step), above).semitonesFor (event.midiNote);

    // A held note or a chord note, as its pitch class on the voice's side of the singer within an
    // octave: each stretcher, the point where its new pitch is set and where it is read are built for
    // those shifts. A silent voice keeps its smallest shift.
    auto semitones = h.source == Source::midiChord ? (unison ? 0 : KeyHarmony::semitonesInChord (h.chord, std::abs (step), above, event.midiNote))
                     : isSilent (stretcher, event) ? (unison ? 0 : above ? 1 : -1)
                                                   : h.heldNotes[(size_t) voiceOf (stretcher)] - event.midiNote;
    const auto highest = unison ? 11 : above ? 12 : -1;
    while (semitones > highest)
        semitones -= 12;
    while (semitones < highest - 11)
        semitones += 12;
    return semitones;
}

bool KeyVoices::isRunning (int voice) const noexcept
{
    for (int s = 0; s < numStretchers; ++s)
        if (voiceOf (s) == voice && voices[(size_t) s].running)
            return true;
    return false;
}

const KeyVoices::Taken& KeyVoices::getTaken (int voice) const noexcept
{
    // Of a voice's two stretchers, the one that took the last note, or that sings it.
    const Taken* last = nullptr;
    for (int s = 0; s < numStretchers; ++s)
    {
        const auto& taken = voices[(size_t) s].taken;
        if (voiceOf (s) == voice
            && (last == nullptr || taken.landing > last->landing || (taken.landing == last->landing && taken.voiceNote != noNote)))
            last = &taken;
    }
    return *last;
}

double KeyVoices::formantScaleFor (int semitones, bool followPitch, float shift) noexcept
{
    if (shift == 0.0f)
        return followPitch ? 1.0 : 0.0;
    // R3 applies a formant scale to the shifted voice: the singer's formants are 1 / its pitch scale.
    const auto moved = std::exp2 (shift / 12.0);
    return followPitch ? moved : moved / scaleFor (semitones);
}

double KeyVoices::formantScaleFor (int stretcher, const Event& event) noexcept
{
    const auto semitones = semitonesFor (stretcher, event);
    return formantScaleFor (semitones, formantsFollowPitch (event.midiNote, event.midiNote + semitones),
                            event.harmony.formants[(size_t) voiceOf (stretcher)]);
}

double KeyVoices::wanderAt (int voice, std::int64_t outputSample, double rate) noexcept
{
    const auto t = (double) outputSample / rate;
    auto sum = 0.0;
    for (size_t k = 0; k < 2; ++k)
        sum += kWanderWeights[k]
             * std::sin (juce::MathConstants<double>::twoPi * kWanderHz[voice][k] * t + kWanderPhases[voice][k]);
    return wanderCents * sum;
}

double KeyVoices::wanderDelayAt (int voice, std::int64_t outputSample, double rate) noexcept
{
    // Read d(t) later, a voice plays at 1 - d'(t) times its pitch, about 1 + c ln 2 / 1200 for c
    // cents: d is the integral of -c ln 2 / 1200, in samples.
    const auto t = (double) outputSample / rate;
    auto sum = 0.0;
    for (size_t k = 0; k < 2; ++k)
    {
        const auto omega = juce::MathConstants<double>::twoPi * kWanderHz[voice][k];
        sum += kWanderWeights[k] * std::cos (omega * t + kWanderPhases[voice][k]) / omega;
    }
    return wanderCents * std::log (2.0) / 1200.0 * sum * rate;
}

int KeyVoices::lagSamples (int stretcher, float amount) const noexcept
{
    return (int) std::lround (amount * lagSeconds[(size_t) voiceOf (stretcher)] * sampleRate);
}

const KeyVoices::Harmony& KeyVoices::harmonyAt (std::int64_t inputSample) const noexcept
{
    const Harmony* inEffect = &harmony;
    for (int i = 0; i < numHarmonyChanges; ++i)
    {
        const auto& change = harmonyChanges[(size_t) ((firstHarmonyChange + i) % (int) harmonyChanges.size())];
        if (change.from > inputSample)
            break;
        inEffect = &change.harmony;
    }
    return *inEffect;
}

void KeyVoices::changeHarmony (const Harmony& newHarmony) noexcept
{
    // A note can still be recognised with a start up to the look-ahead back (later ones come late
    // anyway); changes before that are the harmony every such note takes.
    const auto size = (int) harmonyChanges.size();
    while (numHarmonyChanges > 0
           && (numHarmonyChanges == size || harmonyChanges[(size_t) firstHarmonyChange].from < position - 2 * lookAhead))
    {
        harmony = harmonyChanges[(size_t) firstHarmonyChange].harmony;
        firstHarmonyChange = (firstHarmonyChange + 1) % size;
        --numHarmonyChanges;
    }
    harmonyChanges[(size_t) ((firstHarmonyChange + numHarmonyChanges) % size)] = { position, newHarmony };
    ++numHarmonyChanges;

    // The note in effect where the change comes takes the new harmony there.
    auto midiNote = voices[0].taken.sungNote;
    const auto& queue = voices[0];
    for (int i = 0; i < queue.numEvents; ++i)
    {
        const auto& event = queue.events[(size_t) ((queue.firstEvent + i) % (int) queue.events.size())];
        if (event.landing <= position)
            midiNote = event.midiNote;
    }
    if (midiNote != noNote)
        schedule ({ position, position, midiNote, false, newHarmony });
}

const KeyVoices::OffsetMove* KeyVoices::lastMove (const Voice& voice) noexcept
{
    if (voice.numMoves == 0)
        return nullptr;
    return &voice.moves[(size_t) ((voice.firstMove + voice.numMoves - 1) % (int) voice.moves.size())];
}

float KeyVoices::gainAhead (const Voice& voice) noexcept
{
    const auto* move = lastMove (voice);
    return move != nullptr ? move->gain : voice.gain;
}

int KeyVoices::offsetAhead (const Voice& voice) noexcept
{
    const auto* move = lastMove (voice);
    return move != nullptr ? move->offset : voice.offset;
}

bool KeyVoices::formantsFollowPitch (int sungNote, int voiceNote) noexcept
{
    return voiceNote < sungNote ? sungNote >= lowestSungNoteWithFormantsBelow : voiceNote >= lowestVoiceNoteWithFormantsAbove;
}

void KeyVoices::scheduleNote (const PitchTracker::Note& note) noexcept
{
    schedule ({ note.start, note.recognised, note.midiNote, true, harmonyAt (note.start) });
    for (int i = 0; i < numHarmonyChanges; ++i)
    {
        const auto& change = harmonyChanges[(size_t) ((firstHarmonyChange + i) % (int) harmonyChanges.size())];
        if (change.from > note.start)
            schedule ({ change.from, note.recognised, note.midiNote, false, change.harmony });
    }
}

void KeyVoices::prepare (double newSampleRate, int channels, int newMaxBlockSize, const Harmony& newHarmony)
{
    release();

    if (! (newSampleRate >= minSampleRate && newSampleRate <= maxSampleRate) || channels < 1 || channels > maxChannels
        || newMaxBlockSize < 1)
        throw std::invalid_argument ("KeyVoices: unsupported rate or channels");

    sampleRate = (int) std::lround (newSampleRate);
    maxBlockSize = newMaxBlockSize;
    harmony = newHarmony;
    firstHarmonyChange = numHarmonyChanges = 0;
    tracker = std::make_unique<PitchTracker> (newSampleRate);

    std::vector<float> silence ((size_t) warmSamples, 0.0f);
    const float* silent[] = { silence.data() };
    scratch.setSize (1, 4096);

    auto feedSilence = [&] (Stretcher& stretcher, int samples)
    {
        for (int done = 0; done < samples; done += chunkSamples)
        {
            stretcher.process (silent, (size_t) juce::jmin (chunkSamples, samples - done), false);
            while (stretcher.available() > 0)
                stretcher.retrieve (scratch.getArrayOfWritePointers(), (size_t) juce::jmin (stretcher.available(), 4096));
        }
    };

    for (int v = 0; v < numStretchers; ++v)
    {
        auto& voice = voices[(size_t) v];
        // Started at the smallest shift, a voice holds back the least: its first scale is set after.
        const auto smallest = isBelow (v) ? -1 : 1;
        voice.phase = 0;
        try
        {
            voice.stretcher = std::make_unique<Stretcher> ((size_t) sampleRate, 1, stretcherOptions (v), 1.0, scaleFor (smallest));
        }
        catch (...)
        {
            throw std::runtime_error ("KeyVoices: cannot build a stretcher");
        }
        auto& stretcher = *voice.stretcher;
        stretcher.setMaxProcessSize (chunkSamples);

        // The first use of a pitch or time ratio allocates inside the stretcher; visit every one the
        // voice can take now, so that process() never does. reset() keeps what they built.
        // The widest jumps, from one end of the voice's range to the other, are visited too; the
        // third and fourth voice's stretcher above sings the sung note too.
        std::vector<double> shifts;
        for (const int k : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 12 })
            shifts.push_back (smallest * k);
        if (v >= 2 && ! isBelow (v))
            shifts.insert (shifts.end(), { 0.0, 12.0 });
        const auto widest = shifts.back();
        for (const auto shift : shifts)
        {
            stretcher.setPitchScale (scaleFor (shift));
            feedSilence (stretcher, warmSamples);
        }
        // Moving formants too, at the voice's shifts' two ends.
        stretcher.setFormantScale (1.0);
        for (const auto shift : { shifts.front(), widest })
        {
            stretcher.setPitchScale (scaleFor (shift));
            feedSilence (stretcher, warmSamples);
        }
        stretcher.setFormantScale (0.0);
        for (const auto ratio : { 1.0 - timeNudge, 1.0 + timeNudge })
        {
            stretcher.setTimeRatio (ratio);
            feedSilence (stretcher, warmSamples);
        }
        voice.pad = (int) stretcher.getPreferredStartPad();
    }

    // 3.7 start pads hold what a stretcher keeps back with its bursts of work, a chunk, the furthest a
    // voice is read ahead, and room for drift (docs/engine-measurements.md). A voice is fed the input
    // late enough for a note to be recognised before its pitch is set: the look-ahead, less for the
    // low voice the least time after a note's start at which its new pitch is set. Above the note the
    // least lead (at +12) would leave room to feed it sooner and lower the latency to the low voice's
    // (8538 samples at 48 kHz); it is kept at what the voices' timing was measured at.
    lookAhead = (int) std::lround (lookAheadSeconds * newSampleRate);
    coinciding = (int) std::lround (coincidingSeconds * newSampleRate);
    latency = 0;
    for (int v = 0; v < numStretchers; ++v)
    {
        auto& voice = voices[(size_t) v];
        voice.lookAhead = isBelow (v) ? juce::jmax (0, lookAhead - changeLeadSamples (voice.pad, -1)) : lookAhead;
        latency = juce::jmax (latency, voice.lookAhead + (int) std::ceil (3.7 * voice.pad));
    }
    // A voice's chunk is fed once the input has come in one look-ahead after its end: the voices'
    // chunks end a quarter chunk apart in the input, so that no two fall on one block of 64.
    for (int v = 0; v < numStretchers; ++v)
        voices[(size_t) v].phase = (int) placeOnGrid (chunkPhase (voiceOf (v)) + voices[0].lookAhead - voices[(size_t) v].lookAhead, 0,
                                                      chunkSamples);
    // Humanized, a voice is read up to its lag and its wander's reach (under 10 ms) later.
    const auto maxLag = (int) std::ceil ((*std::max_element (lagSeconds.begin(), lagSeconds.end()) + 0.01) * sampleRate) + 4;

    history.setSize (1, juce::nextPowerOfTwo (lookAhead + maxBlockSize + chunkSamples));
    // Room for the latency, the furthest read ahead and back, a block and the largest retrieval.
    for (auto& voice : voices)
        voice.output.setSize (1, juce::nextPowerOfTwo (latency + 2 * voice.pad + maxLag + maxBlockSize
                                                              + 2 * scratch.getNumSamples()));
    inputLevels.prepare (latency, maxBlockSize);
    for (auto& voice : voices)
        voice.ceiling.prepare (newSampleRate);
    mono.assign ((size_t) maxBlockSize, 0.0f);
    chunk.setSize (1, chunkSamples);
    numChannels = channels;
    begin (harmony);
}

void KeyVoices::begin (const Harmony& newHarmony) noexcept
{
    harmony = newHarmony;
    firstHarmonyChange = numHarmonyChanges = 0;
    history.clear();
    inputLevels.reset();
    for (int v = 0; v < numStretchers; ++v)
    {
        auto& voice = voices[(size_t) v];
        restartStretcher (v);
        // Started at the smallest shift, a voice holds back the least: its first scale is set after.
        voice.semitones = semitonesFor (v, { 0, 0, 60 + harmony.key, false, harmony });
        try
        {
            voice.stretcher->setPitchScale (scaleFor (voice.semitones));
        }
        catch (...)
        {
        }
        voice.formantScale = 0.0;
        voice.humanize = voice.fadeFromHumanize = harmony.humanize;
        voice.running = sings (v, harmony);
        restartFeed (voice, 0);

        // A third or fourth voice is silent until it takes its first note, and so is a voice that a
        // keyboard leaves without a key.
        const auto keyless = isSilent (v, { 0, 0, 60 + harmony.key, false, harmony });
        voice.gain = voice.fadeFromGain = keyless ? 0.0f : v == 0 ? preservedBelowGain : v == 1 ? 1.0f : 0.0f;
        voice.output.clear();
        // The voices come out one latency after their input.
        voice.written = latency;
        voice.offset = voice.fadeFrom = contentOffset (voice, voice.semitones) - lagSamples (v, harmony.humanize);
        voice.fadeStart.reset();
        voice.firstMove = voice.numMoves = 0;
        voice.ceiling.reset();
    }

    position = 0;
    lateChanges = underruns = 0;
    sungNote = noNote;
    for (int v = 0; v < numVoices; ++v)
        voiceNote[(size_t) v] = noNote;
}

void KeyVoices::prepare (double newSampleRate, int channels, int newMaxBlockSize)
{
    prepare (newSampleRate, channels, newMaxBlockSize, settingHarmony);
}

void KeyVoices::process (const float* const* input, float* const* const* voiceOut, int, int numSamples) noexcept
{
    process (input, voiceOut, numSamples, settingHarmony);
}

void KeyVoices::release()
{
    numChannels = 0;
    for (auto& voice : voices)
    {
        voice.stretcher.reset();
        voice.output.setSize (0, 0);
    }
    history.setSize (0, 0);
    tracker.reset();
    latency = lookAhead = 0;
}

//==============================================================================
void KeyVoices::process (const float* const* input, float* const* const* outputs, int numSamples,
                         const Harmony& newHarmony) noexcept
{
    auto silence = [&] (float* const* out)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::clear (out[channel], juce::jmax (0, numSamples));
    };

    if (! isPrepared() || numSamples < 1 || numSamples > maxBlockSize)
    {
        for (int v = 0; v < numVoices; ++v)
            silence (outputs[v]);
        return;
    }

    // Settings that reach the voices with the first block (a host restoring a session after it
    // prepared the plug-in) start them as a preparation with those settings would have.
    if (position == 0 && newHarmony != harmony)
        begin (newHarmony);

    // A stretcher that comes to sing starts before the change is scheduled, so that it takes the change.
    for (int v = 2; v < numStretchers; ++v)
        if (! voices[(size_t) v].running && sings (v, newHarmony))
            start (v);

    // A new key, scale or step takes effect at the input sample it comes with: the block's first.
    if (newHarmony != harmonyAt (position))
        changeHarmony (newHarmony);

    juce::FloatVectorOperations::copy (mono.data(), input[0], numSamples);
    for (int channel = 1; channel < numChannels; ++channel)
        juce::FloatVectorOperations::add (mono.data(), input[channel], numSamples);
    if (numChannels > 1)
        juce::FloatVectorOperations::multiply (mono.data(), 1.0f / (float) numChannels, numSamples);
    tracker->process (mono.data(), numSamples);

    const auto size = history.getNumSamples();
    for (int i = 0; i < numSamples; ++i)
        history.setSample (0, (int) ((position + i) & (size - 1)), mono[(size_t) i]);
    inputLevels.add (mono.data(), numSamples);
    const auto blockStart = position;
    position += numSamples;

    PitchTracker::Note note;
    while (tracker->nextNote (note))
        scheduleNote (note);

    // A third or fourth voice is the sum of its two stretchers.
    for (int v = 0; v < numVoices; ++v)
        silence (outputs[v]);
    for (int v = 0; v < numStretchers; ++v)
    {
        if (! voices[(size_t) v].running)
            continue;
        feed (v, position - voices[(size_t) v].lookAhead);
        play (v, outputs[voiceOf (v)], blockStart, numSamples);
        if (! sings (v, newHarmony))
            stopIfDone (v, newHarmony, blockStart + numSamples);
    }
}

void KeyVoices::restartStretcher (int v) noexcept
{
    // Reset, at its smallest shift, and padded and trimmed as Rubber Band advises: the output lines
    // up with the input.
    auto& voice = voices[(size_t) v];
    auto& stretcher = *voice.stretcher;
    chunk.clear();
    try
    {
        // The ratios are set before the reset: set after it, the output depended on the ratios the
        // stretcher had before (measured).
        stretcher.setTimeRatio (1.0);
        stretcher.setFormantScale (0.0);
        stretcher.setPitchScale (scaleFor (isBelow (v) ? -1 : 1));
        stretcher.reset();
        for (int done = 0; done < voice.pad; done += chunkSamples)
        {
            stretcher.process (chunk.getArrayOfReadPointers(), (size_t) juce::jmin (chunkSamples, voice.pad - done), false);
            while (stretcher.available() > 0)
                stretcher.retrieve (scratch.getArrayOfWritePointers(),
                                    (size_t) juce::jmin (stretcher.available(), scratch.getNumSamples()));
        }
        voice.toDiscard = stretcher.getStartDelay();
    }
    catch (...)
    {
    }
}

void KeyVoices::start (int v) noexcept
{
    // As prepare() leaves a voice, silent.
    auto& voice = voices[(size_t) v];
    restartStretcher (v);
    voice.semitones = isBelow (v) ? -1 : 1;
    voice.formantScale = 0.0;
    voice.humanize = voice.fadeFromHumanize = 0.0f;

    // Fed from where the voice's feed stands, its output where that input comes out.
    restartFeed (voice, juce::jmax ((std::int64_t) 0, position - voice.lookAhead));
    voice.output.clear();
    voice.written = voice.fed + latency;
    voice.gain = voice.fadeFromGain = 0.0f;
    voice.offset = voice.fadeFrom = contentOffset (voice, voice.semitones);
    voice.fadeStart.reset();
    voice.firstMove = voice.numMoves = 0;
    voice.ceiling.reset();
    voice.running = true;
}

void KeyVoices::restartFeed (Voice& voice, std::int64_t from) noexcept
{
    voice.fed = voice.retrieved = from;
    voice.timeStep = 0;
    voice.backlogSum = 0;
    voice.looks = 0;
    voice.backlog = Backlog::skippingStart;
    voice.firstEvent = voice.numEvents = voice.formantsSet = 0;
    voice.taken = {};
}

void KeyVoices::stopIfDone (int v, const Harmony& now, std::int64_t outputEnd) noexcept
{
    if (sings (v, now))
        return;
    auto& voice = voices[(size_t) v];
    const auto fade = juce::jmax (1, (int) std::lround (offsetFadeSeconds * sampleRate));
    if (voice.gain != 0.0f || voice.numMoves > 0 || (voice.fadeStart && outputEnd < *voice.fadeStart + fade))
        return;
    for (int i = 0; i < voice.numEvents; ++i)
        if (sings (v, eventAt (voice, i).harmony))
            return;

    voice.running = false;
    voice.firstEvent = voice.numEvents = voice.formantsSet = 0;
    voice.taken = {};
}

int KeyVoices::contentOffset (const Voice& voice, int semitones) noexcept
{
    // R3 puts a voice's content out later the lower its scale, in proportion to the scale's inverse
    // (its stretcher's own delay, resampled after it), counted from the one-semitone shift the
    // stretcher's start delay was trimmed at: below the sung note later, above it earlier. The factor
    // is fitted in start pads (docs/engine-measurements.md).
    const auto trimmedAt = scaleFor (semitones < 0 ? -1 : 1);
    return (int) std::lround (0.859 * voice.pad * (1.0 / scaleFor (semitones) - 1.0 / trimmedAt));
}

int KeyVoices::offsetFall (const Voice& voice, int stretcher, const Event& event, int oldSemitones, int newSemitones) noexcept
{
    if (event.newNote || isSilent (stretcher, event) || ! sings (stretcher, event.harmony))
        return 0;
    return juce::jmax (0, contentOffset (voice, oldSemitones) - contentOffset (voice, newSemitones));
}

void KeyVoices::play (int v, float* const* out, std::int64_t start, int numSamples) noexcept
{
    auto& voice = voices[(size_t) v];
    const auto size = voice.output.getNumSamples();
    const auto fade = juce::jmax (1, (int) std::lround (offsetFadeSeconds * sampleRate));
    bool ranShort = false;

    auto sampleAt = [&] (std::int64_t index) noexcept
    {
        if (index >= voice.written || index < voice.written - size)
        {
            ranShort = true;
            return 0.0f;
        }
        return voice.output.getSample (0, (int) (index & (size - 1)));
    };
    // Humanized, the voice is read its wander later, between samples (cubic Hermite).
    auto read = [&] (std::int64_t index, float humanize, double wander) noexcept
    {
        if (humanize == 0.0f)
            return sampleAt (index);
        const auto at = (double) index - humanize * wander;
        const auto whole = (std::int64_t) std::floor (at);
        const auto x = (float) (at - (double) whole);
        const auto y0 = sampleAt (whole - 1), y1 = sampleAt (whole), y2 = sampleAt (whole + 1), y3 = sampleAt (whole + 2);
        const auto c1 = 0.5f * (y2 - y0), c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3, c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
        return ((c3 * x + c2) * x + c1) * x + y1;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = start + i;
        // A move starts half a fade before the change lands.
        while (voice.numMoves > 0 && voice.moves[(size_t) voice.firstMove].landing - fade / 2 <= t)
        {
            const auto& move = voice.moves[(size_t) voice.firstMove];
            voice.fadeFrom = voice.offset;
            voice.offset = move.offset;
            voice.fadeFromGain = voice.gain;
            voice.gain = move.gain;
            voice.fadeFromHumanize = voice.humanize;
            voice.humanize = move.humanize;
            voice.fadeStart = move.landing - fade / 2;
            voice.firstMove = (voice.firstMove + 1) % (int) voice.moves.size();
            --voice.numMoves;
        }

        const auto x = ! voice.fadeStart ? 1.0f : juce::jlimit (0.0f, 1.0f, (float) (t - *voice.fadeStart) / (float) fade);
        const auto wander = voice.humanize > 0.0f || voice.fadeFromHumanize > 0.0f ? wanderDelayAt (voiceOf (v), t, sampleRate) : 0.0;
        auto value = read (t + voice.offset, voice.humanize, wander) * voice.gain;
        if (x < 1.0f)
            value = value * x + read (t + voice.fadeFrom, voice.fadeFromHumanize, wander) * voice.fadeFromGain * (1.0f - x);
        const auto ceiling = voice.ceiling.process ((double) value * value, t, inputLevels);
        if (levelCeiling)
            value *= ceiling;
        // One voice in every channel: its pan places it.
        for (int channel = 0; channel < numChannels; ++channel)
            out[channel][i] += value;
    }

    if (ranShort)
        ++underruns;
}

void KeyVoices::schedule (const Event& event) noexcept
{
    for (int v = 0; v < numStretchers; ++v)
    {
        auto& voice = voices[(size_t) v];
        if (! voice.running)
            continue;
        // What was planned from this point on is superseded.
        const auto size = (int) voice.events.size();
        while (voice.numEvents > 0
               && voice.events[(size_t) ((voice.firstEvent + voice.numEvents - 1) % size)].landing >= event.landing)
            --voice.numEvents;
        if (voice.numEvents == size)
        {
            voice.firstEvent = (voice.firstEvent + 1) % size;
            --voice.numEvents;
            --voice.formantsSet;
        }
        // A superseded event whose formants were set leaves them to the next one to set again.
        voice.formantsSet = juce::jlimit (0, voice.numEvents, voice.formantsSet);

        // A sung note that begins this close to a change of the harmony is one change with it, where
        // the note begins and with the later harmony, not a jump of the voice followed by another.
        // Below the sung note it is made as a sung note's change, above it as a change on a held
        // note (offsetFall: there the read offset falls as the scale rises): where such pairs land
        // best (measured).
        if (voice.numEvents > 0)
        {
            auto& last = voice.events[(size_t) ((voice.firstEvent + voice.numEvents - 1) % size)];
            if (last.newNote != event.newNote && event.landing - last.landing <= coinciding)
            {
                const auto landing = event.newNote ? event.landing : last.landing;
                last = { landing, juce::jmax (last.known, event.known), event.midiNote, isBelow (v), event.harmony };
                voice.formantsSet = juce::jmin (voice.formantsSet, voice.numEvents - 1);
                continue;
            }
        }
        voice.events[(size_t) ((voice.firstEvent + voice.numEvents) % size)] = event;
        ++voice.numEvents;
    }
}

std::int64_t KeyVoices::plannedAt (const Voice& voice, int voiceIndex, const Event& event) noexcept
{
    const auto semitones = semitonesFor (voiceIndex, event);
    const auto heldLead = offsetFall (voice, voiceIndex, event, voice.semitones, semitones) > 0 ? heldChangeExtraLead : 0.0;
    return event.landing + changeLeadSamples (voice.pad, semitones) + (int) std::lround (heldLead * voice.pad);
}

std::int64_t KeyVoices::applyAt (const Voice& voice, int voiceIndex, const Event& event) const noexcept
{
    // A note recognised after that point (a shift with a short lead on a voice fed with a short
    // look-ahead) is set where the voice's feed stood when it became known, not wherever the host's
    // block left the feed.
    return juce::jmax (plannedAt (voice, voiceIndex, event), event.known - voice.lookAhead);
}

std::int64_t KeyVoices::formantsAt (const Voice& voice, int voiceIndex, const Event& event) const noexcept
{
    // A new formant scale does not reach back into the input the stretcher holds as a new pitch scale
    // does: set with the pitch, it came in up to 40 ms after a low voice's note began. Below the sung
    // note it is set where the note begins, or where the voice's feed stands once the note is known
    // if that is later: a place that does not depend on where the host's blocks fall. Above it, and
    // on a held sung note, it is set with the pitch: set sooner, a voice that turns its formants from
    // the singer's to its own pitch's (or back) was heard turning to its new note up to 30 ms early.
    if (! event.newNote || ! isBelow (voiceIndex))
        return applyAt (voice, voiceIndex, event);
    return juce::jmin (juce::jmax (event.landing, event.known - voice.lookAhead), applyAt (voice, voiceIndex, event));
}

const KeyVoices::Event& KeyVoices::eventAt (const Voice& voice, int i) noexcept
{
    return voice.events[(size_t) ((voice.firstEvent + i) % (int) voice.events.size())];
}

void KeyVoices::setFormants (Voice& voice, int v, const Event& event) noexcept
{
    if (! sings (v, event.harmony))
        return;
    const auto scale = formantScaleFor (v, event);
    if (scale == voice.formantScale)
        return;
    try
    {
        voice.stretcher->setFormantScale (scale);
    }
    catch (...)
    {
    }
    voice.formantScale = scale;
}

void KeyVoices::applyDue (int v) noexcept
{
    auto& voice = voices[(size_t) v];
    while (voice.formantsSet < voice.numEvents && formantsAt (voice, v, eventAt (voice, voice.formantsSet)) <= voice.fed)
        setFormants (voice, v, eventAt (voice, voice.formantsSet++));

    while (voice.numEvents > 0)
    {
        const auto& event = voice.events[(size_t) voice.firstEvent];
        const auto at = applyAt (voice, v, event);
        if (at > voice.fed)
            break;

        // A stretcher that does not sing the step fades out where it is, and so does a voice that a
        // keyboard leaves without a key.
        const auto off = ! sings (v, event.harmony);
        const auto silent = off || isSilent (v, event);
        const auto semitones = off ? voice.semitones : semitonesFor (v, event);
        const auto gain = silent ? 0.0f
                        : semitones < 0 && ! formantsFollowPitch (event.midiNote, event.midiNote + semitones) ? preservedBelowGain
                                                                                                              : 1.0f;
        // Humanized, the voice is read that much later: it comes in late, the way a second singer follows.
        const auto offset = contentOffset (voice, semitones) - lagSamples (v, event.harmony.humanize);
        const auto* last = lastMove (voice);
        const auto humanizeAhead = last != nullptr ? last->humanize : voice.humanize;
        if (semitones != voice.semitones || gain != gainAhead (voice) || offset != offsetAhead (voice)
            || event.harmony.humanize != humanizeAhead)
        {
            if (semitones != voice.semitones && plannedAt (voice, v, event) < voice.fed - chunkSamples)
                ++lateChanges;
            try
            {
                voice.stretcher->setPitchScale (scaleFor (semitones));
            }
            catch (...)
            {
            }
            const auto fall = offsetFall (voice, v, event, voice.semitones, semitones);
            voice.semitones = semitones;
            // The voice's read moves where the change is heard, one latency after its landing, or
            // earlier by as much as its offset falls (see offsetFall).
            if (voice.numMoves < (int) voice.moves.size())
            {
                voice.moves[(size_t) ((voice.firstMove + voice.numMoves) % (int) voice.moves.size())]
                    = { event.landing + latency - fall, offset, gain, event.harmony.humanize };
                ++voice.numMoves;
            }
        }
        const auto note = silent ? noNote : event.midiNote + semitones;
        voice.taken = { event.landing, event.midiNote, note, event.newNote };
        sungNote.store (event.midiNote, std::memory_order_relaxed);
        // A voice's other stretcher, if it sings, tells its note.
        if (! off || event.harmony.steps[(size_t) voiceOf (v)] == 0)
            voiceNote[(size_t) voiceOf (v)].store (note, std::memory_order_relaxed);

        voice.firstEvent = (voice.firstEvent + 1) % (int) voice.events.size();
        --voice.numEvents;
        voice.formantsSet = juce::jmax (0, voice.formantsSet - 1);
    }
}

void KeyVoices::feed (int v, std::int64_t until) noexcept
{
    auto& voice = voices[(size_t) v];
    while (voice.fed < until)
    {
        applyDue (v);

        // Whole chunks on the voice's fixed grid of the stream, split where its pitch or formants
        // change: R3's output moves a little with where its input is split, and a change that
        // leaves this voice as it is (another voice's step, a level) leaves its output alone too.
        auto limit = voice.fed + chunkSamples - placeOnGrid (voice.fed, voice.phase, chunkSamples);
        // The first queued event from `first` on, before the limit, that sings and changes what
        // `setting` gives from `now`, where `when` puts it.
        auto splitAt = [&] (int first, auto now, auto when, auto setting)
        {
            for (int i = first; i < voice.numEvents; ++i)
            {
                const auto& event = eventAt (voice, i);
                const auto at = when (event);
                if (at >= limit)
                    return;
                if (sings (v, event.harmony) && setting (event) != now)
                {
                    limit = juce::jmax (voice.fed + 1, at);
                    return;
                }
            }
        };
        splitAt (0, voice.semitones, [&] (const Event& e) { return applyAt (voice, v, e); },
                 [&] (const Event& e) { return semitonesFor (v, e); });
        splitAt (voice.formantsSet, voice.formantScale, [&] (const Event& e) { return formantsAt (voice, v, e); },
                 [&] (const Event& e) { return formantScaleFor (v, e); });

        if (limit > until)
            break;
        feedPiece (voice, (int) (limit - voice.fed));
    }
}

void KeyVoices::feedPiece (Voice& voice, int length) noexcept
{
    const auto size = history.getNumSamples();
    for (int i = 0; i < length; ++i)
        chunk.setSample (0, i, history.getSample (0, (int) ((voice.fed + i) & (size - 1))));

    try
    {
        voice.stretcher->process (chunk.getArrayOfReadPointers(), (size_t) length, false);
    }
    catch (...)
    {
    }
    retrieve (voice);

    voice.fed += length;
    if (placeOnGrid (voice.fed, voice.phase, driftInterval) == 0)
        holdDrift (voice);
}

void KeyVoices::retrieve (Voice& voice) noexcept
{
    try
    {
        for (auto available = voice.stretcher->available(); available > 0; available = voice.stretcher->available())
        {
            const auto got = voice.stretcher->retrieve (scratch.getArrayOfWritePointers(),
                                                        (size_t) juce::jmin (available, scratch.getNumSamples()));
            if (got == 0)
                break;
            const auto skipped = juce::jmin (got, voice.toDiscard);
            voice.toDiscard -= skipped;
            const auto size = voice.output.getNumSamples();
            for (size_t i = skipped; i < got; ++i)
            {
                voice.output.setSample (0, (int) ((voice.written + (std::int64_t) (i - skipped)) & (size - 1)),
                                        scratch.getSample (0, (int) i));
            }
            voice.written += (std::int64_t) (got - skipped);
            voice.retrieved += (std::int64_t) (got - skipped);
        }
    }
    catch (...)
    {
    }
}

void KeyVoices::holdDrift (Voice& voice) noexcept
{
    // In real time R3 gives out a little more or less than it takes, and over many minutes the
    // difference would eat the latency's headroom. A change of its time ratio also moves where its
    // content comes out, so this is a safety net: the ratio is nudged only when the backlog, averaged,
    // is far off where it settled, and only until it is back (docs/engine-measurements.md).
    voice.backlogSum += voice.fed - voice.retrieved;
    if (++voice.looks < driftLooks)
        return;

    const auto average = voice.backlogSum / driftLooks;
    voice.backlogSum = 0;
    voice.looks = 0;
    if (voice.backlog == Backlog::skippingStart)
    {
        voice.backlog = Backlog::settling;
        return;
    }
    if (voice.backlog == Backlog::settling)
    {
        voice.settledBacklog = average;
        voice.backlog = Backlog::settled;
        return;
    }

    const auto off = average - voice.settledBacklog;
    auto step = voice.timeStep;
    if (std::abs (off) > driftLimit)
        step = off > 0 ? 1 : -1;
    else if (std::abs (off) < driftSettled)
        step = 0;
    if (step == voice.timeStep)
        return;

    voice.timeStep = step;
    try
    {
        voice.stretcher->setTimeRatio (1.0 + step * timeNudge);
    }
    catch (...)
    {
    }
}
