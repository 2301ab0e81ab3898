#include "KeyVoices.h"

#include <cmath>
#include <stdexcept>

using Stretcher = RubberBand::RubberBandStretcher;

namespace
{
constexpr int driftInterval = 1024;     // input samples between two looks at the stretchers' backlog
constexpr double timeStep = 0.0005;     // the time ratio moves in these steps ...
constexpr int maxTimeSteps = 4;         // ... at most this many either side of 1
constexpr double stepsPerSample = 0.002 / 300.0 / timeStep;
constexpr int warmSamples = 8192;       // fed at every ratio a voice can take while it is built

double scaleFor (int semitones) noexcept
{
    return std::exp2 (semitones / 12.0);
}
} // namespace

Stretcher::Options KeyVoices::stretcherOptions() noexcept
{
    return Stretcher::OptionProcessRealTime | Stretcher::OptionEngineFiner | Stretcher::OptionWindowShort
         | Stretcher::OptionFormantPreserved;
}

int KeyVoices::changeLeadSamples (int pad, int oldSemitones, int newSemitones) noexcept
{
    juce::ignoreUnused (oldSemitones);
    // A new scale is applied to the input the stretcher still holds, so it is heard early; by far
    // the most for a scale below 1.
    return newSemitones < 0 ? (int) std::lround (2.36 * pad) : (int) std::lround (0.11 * pad);
}

KeyVoices::KeyVoices() = default;

KeyVoices::~KeyVoices()
{
    release();
}

int KeyVoices::semitonesFor (int voice, int midiNote) const noexcept
{
    return KeyHarmony (harmony.key, harmony.scale, harmony.steps[(size_t) voice], voice == 1).semitonesFor (midiNote);
}

void KeyVoices::prepare (double newSampleRate, int channels, int newMaxBlockSize, const Harmony& newHarmony)
{
    release();

    if (! (newSampleRate >= 8000.0 && newSampleRate <= 192000.0) || channels < 1 || channels > maxChannels
        || newMaxBlockSize < 1)
        throw std::invalid_argument ("KeyVoices: unsupported rate or channels");

    sampleRate = (int) std::lround (newSampleRate);
    maxBlockSize = newMaxBlockSize;
    harmony = newHarmony;
    tracker = std::make_unique<PitchTracker> (newSampleRate);

    std::vector<float> silence ((size_t) warmSamples, 0.0f);
    std::vector<const float*> silent ((size_t) channels, silence.data());
    scratch.setSize (channels, 4096);

    auto feedSilence = [&] (Stretcher& stretcher, int samples)
    {
        for (int done = 0; done < samples; done += chunkSamples)
        {
            stretcher.process (silent.data(), (size_t) juce::jmin (chunkSamples, samples - done), false);
            while (stretcher.available() > 0)
                stretcher.retrieve (scratch.getArrayOfWritePointers(), (size_t) juce::jmin (stretcher.available(), 4096));
        }
    };

    for (int v = 0; v < numVoices; ++v)
    {
        auto& voice = voices[(size_t) v];
        voice.semitones = semitonesFor (v, 60 + harmony.key);
        try
        {
            voice.stretcher = std::make_unique<Stretcher> ((size_t) sampleRate, (size_t) channels, stretcherOptions(),
                                                           1.0, scaleFor (voice.semitones));
        }
        catch (...)
        {
            throw std::runtime_error ("KeyVoices: cannot build a stretcher");
        }
        auto& stretcher = *voice.stretcher;
        stretcher.setMaxProcessSize (chunkSamples);

        // The first use of a pitch or time ratio allocates inside the stretcher; visit every one the
        // voice can take now, so that process() never does. reset() keeps what they built.
        // The widest jumps, from one end of the voice's range to the other, are visited too.
        for (const int k : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 12 })
        {
            stretcher.setPitchScale (scaleFor (v == 0 ? -k : k));
            feedSilence (stretcher, warmSamples);
        }
        for (int q = -maxTimeSteps; q <= maxTimeSteps; ++q)
        {
            stretcher.setTimeRatio (1.0 + q * timeStep);
            feedSilence (stretcher, warmSamples);
        }
        stretcher.setTimeRatio (1.0);
        stretcher.setPitchScale (scaleFor (voice.semitones));
        stretcher.reset();

        // Padded and trimmed as Rubber Band advises, the output lines up with the input.
        startPad = (int) stretcher.getPreferredStartPad();
        feedSilence (stretcher, startPad);
        voice.toDiscard = stretcher.getStartDelay();
        voice.retrieved = 0;
        voice.timeStep = 0;
        voice.firstEvent = voice.numEvents = 0;
        voice.midiNote = -1;
    }

    // The stretchers hold their output back by up to about 3.2 start pads, moving with the pitch
    // and their bursts of work; the look-ahead lets a note be recognised before it is fed.
    stretcherLatency = (int) std::ceil (3.2 * startPad);
    backlogTarget = (int) std::lround (2.18 * startPad);
    lookAhead = (int) std::lround (lookAheadSeconds * newSampleRate);

    const auto latency = lookAhead + stretcherLatency;
    pending.clear();
    for (auto& voice : voices)
        voice.output.clear();
    for (int channel = 0; channel < channels; ++channel)
    {
        pending.push_back (std::make_unique<FloatFifo> (lookAhead + maxBlockSize + chunkSamples + 1));
        for (auto& voice : voices)
        {
            voice.output.push_back (std::make_unique<FloatFifo> (latency + maxBlockSize + 2 * scratch.getNumSamples()));
            // The voices come out one latency after their input.
            voice.output.back()->writeSilence (latency);
        }
    }

    mono.assign ((size_t) maxBlockSize, 0.0f);
    chunk.setSize (channels, chunkSamples);
    position = fed = 0;
    lateChanges = underruns = 0;
    sungNote = -1;
    for (int v = 0; v < numVoices; ++v)
        voiceNote[(size_t) v] = -1;
    numChannels = channels;
}

void KeyVoices::release()
{
    numChannels = 0;
    for (auto& voice : voices)
    {
        voice.stretcher.reset();
        voice.output.clear();
    }
    pending.clear();
    tracker.reset();
    stretcherLatency = lookAhead = 0;
}

//==============================================================================
void KeyVoices::process (const float* const* input, float* const* loOut, float* const* hiOut, int numSamples,
                         const Harmony& newHarmony) noexcept
{
    float* const* outputs[numVoices] = { loOut, hiOut };

    if (! isPrepared() || numSamples < 1 || numSamples > maxBlockSize)
    {
        for (auto* out : outputs)
            for (int channel = 0; channel < numChannels; ++channel)
                juce::FloatVectorOperations::clear (out[channel], juce::jmax (0, numSamples));
        return;
    }

    // A new key, scale or step re-harmonises the note in effect where the stretchers' input is now.
    if (newHarmony != harmony)
    {
        harmony = newHarmony;
        const auto landing = juce::jmax (fed, position - lookAhead);
        auto midiNote = voices[0].midiNote;
        const auto& queue = voices[0];
        for (int i = 0; i < queue.numEvents; ++i)
        {
            const auto& event = queue.events[(size_t) ((queue.firstEvent + i) % (int) queue.events.size())];
            if (event.landing <= landing)
                midiNote = event.midiNote;
        }
        if (midiNote >= 0)
            schedule ({ landing, midiNote });
    }

    juce::FloatVectorOperations::copy (mono.data(), input[0], numSamples);
    for (int channel = 1; channel < numChannels; ++channel)
        juce::FloatVectorOperations::add (mono.data(), input[channel], numSamples);
    if (numChannels > 1)
        juce::FloatVectorOperations::multiply (mono.data(), 1.0f / (float) numChannels, numSamples);
    tracker->process (mono.data(), numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        pending[(size_t) channel]->write (input[channel], numSamples);
    position += numSamples;

    PitchTracker::Note note;
    while (tracker->nextNote (note))
        schedule ({ note.start, note.midiNote });

    feed (position - lookAhead);

    for (int v = 0; v < numVoices; ++v)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* out = outputs[v][channel];
            const auto got = voices[(size_t) v].output[(size_t) channel]->read (out, numSamples);
            if (got < numSamples)
            {
                juce::FloatVectorOperations::clear (out + got, numSamples - got);
                ++underruns;
            }
        }
    }
}

void KeyVoices::schedule (const Event& event) noexcept
{
    for (auto& voice : voices)
    {
        // What was planned from this point on is superseded.
        const auto size = (int) voice.events.size();
        while (voice.numEvents > 0
               && voice.events[(size_t) ((voice.firstEvent + voice.numEvents - 1) % size)].landing >= event.landing)
            --voice.numEvents;
        if (voice.numEvents == size)
        {
            voice.firstEvent = (voice.firstEvent + 1) % size;
            --voice.numEvents;
        }
        voice.events[(size_t) ((voice.firstEvent + voice.numEvents) % size)] = event;
        ++voice.numEvents;
    }
}

std::int64_t KeyVoices::applyAt (const Voice& voice, int index, const Event& event) const noexcept
{
    return event.landing + changeLeadSamples (startPad, voice.semitones, semitonesFor (index, event.midiNote));
}

void KeyVoices::applyDue() noexcept
{
    for (int v = 0; v < numVoices; ++v)
    {
        auto& voice = voices[(size_t) v];
        while (voice.numEvents > 0)
        {
            const auto& event = voice.events[(size_t) voice.firstEvent];
            const auto at = applyAt (voice, v, event);
            if (at > fed)
                break;

            const auto semitones = semitonesFor (v, event.midiNote);
            if (semitones != voice.semitones)
            {
                if (at < fed - chunkSamples)
                    ++lateChanges;
                try
                {
                    voice.stretcher->setPitchScale (scaleFor (semitones));
                }
                catch (...)
                {
                }
                voice.semitones = semitones;
            }
            voice.midiNote = event.midiNote;
            sungNote.store (event.midiNote, std::memory_order_relaxed);
            voiceNote[(size_t) v].store (event.midiNote + semitones, std::memory_order_relaxed);

            voice.firstEvent = (voice.firstEvent + 1) % (int) voice.events.size();
            --voice.numEvents;
        }
    }
}

void KeyVoices::feed (std::int64_t until) noexcept
{
    while (fed < until)
    {
        applyDue();

        // Whole chunks on a fixed grid of the stream, split where a voice's pitch is set.
        auto limit = (fed / chunkSamples + 1) * chunkSamples;
        for (int v = 0; v < numVoices; ++v)
            if (const auto& voice = voices[(size_t) v]; voice.numEvents > 0)
                limit = juce::jmin (limit, juce::jmax (fed + 1, applyAt (voice, v, voice.events[(size_t) voice.firstEvent])));

        if (limit > until)
            break;
        feedPiece ((int) (limit - fed));
    }
}

void KeyVoices::feedPiece (int length) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
        pending[(size_t) channel]->read (chunk.getWritePointer (channel), length);

    for (int v = 0; v < numVoices; ++v)
    {
        auto& voice = voices[(size_t) v];
        try
        {
            voice.stretcher->process (chunk.getArrayOfReadPointers(), (size_t) length, false);
        }
        catch (...)
        {
        }
        retrieve (voice);
    }

    fed += length;
    if (fed % driftInterval == 0)
        for (int v = 0; v < numVoices; ++v)
            holdDrift (v);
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
            for (int channel = 0; channel < numChannels; ++channel)
                voice.output[(size_t) channel]->write (scratch.getReadPointer (channel, (int) skipped), (int) (got - skipped));
            voice.retrieved += (std::int64_t) (got - skipped);
        }
    }
    catch (...)
    {
    }
}

void KeyVoices::holdDrift (int v) noexcept
{
    // In real time R3 gives out a little more or less than it takes, and the difference wanders:
    // a nudge of the time ratio, never heard as pitch, keeps its backlog where the latency allows.
    auto& voice = voices[(size_t) v];
    const auto backlog = fed - voice.retrieved;
    const auto steps = juce::jlimit (-maxTimeSteps, maxTimeSteps,
                                     (int) std::lround ((double) (backlog - backlogTarget) * stepsPerSample));
    if (steps == voice.timeStep)
        return;
    voice.timeStep = steps;
    try
    {
        voice.stretcher->setTimeRatio (1.0 + steps * timeStep);
    }
    catch (...)
    {
    }
}
