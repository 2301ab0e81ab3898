#include "VoiceShifters.h"

#include "LevelRamps.h"

#include <cmath>
#include <stdexcept>

namespace
{
// The most queued input the worker feeds in one pass before it parks and lets the audio thread look.
constexpr int workerChunk = 4096;
} // namespace

class VoiceShifters::Worker : public juce::Thread
{
public:
    // A Linux thread name holds 15 bytes at most.
    explicit Worker (VoiceShifters& v) : juce::Thread ("Harlox voices"), owner (v) {}

    void run() override
    {
        // Asleep until the audio thread has something for it: no wake-ups while nothing changes.
        while (! threadShouldExit())
            if (! owner.serveJob())
                owner.workerWake.wait();
    }

private:
    VoiceShifters& owner;
};

float VoiceShifters::ratioFor (int voice, int intervalIndex) noexcept
{
    const auto semitones = (float) (intervalIndex + 1);
    return std::exp2 ((voice == 0 ? -semitones : semitones) / 12.0f);
}

VoiceShifters::VoiceShifters() = default;

VoiceShifters::~VoiceShifters()
{
    release();
}

void VoiceShifters::prepare (int newSampleRate, int channels, int newMaxBlockSize, int loInterval, int hiInterval,
                             int crossfadeSamples)
{
    release();

    const int intervals[numVoices] = { loInterval, hiInterval };
    for (const auto interval : intervals)
        if (interval < 0 || interval >= numIntervals)
            throw std::invalid_argument ("interval index out of range");
    if (channels < 1 || newMaxBlockSize < 1)
        throw std::invalid_argument ("no channels");

    try
    {
        formants.prepare (newSampleRate, newMaxBlockSize);
        for (int channel = 0; channel < channels; ++channel)
            for (int voice = 0; voice < numVoices; ++voice)
                current[(size_t) voice].push_back (
                    std::make_unique<FastRubberBandPitchShifter> (newSampleRate, 1, ratioFor (voice, intervals[voice])));
    }
    catch (...)
    {
        for (auto& set : current)
            set.clear();
        throw;
    }

    sampleRate = newSampleRate;
    maxBlockSize = newMaxBlockSize;
    crossfadeLength = juce::jmax (1, crossfadeSamples);

    // Every shifter reports the same figure, whatever its interval; a voice is never allowed more
    // than half a second.
    long latency = 0;
    for (const auto& set : current)
        latency = juce::jmax (latency, (long) juce::jmin (set.front()->getLatencySamples(), (size_t) (sampleRate / 2)));
    latencySamples = (int) juce::jlimit (0L, (long) (sampleRate / 2), latency);

    for (int voice = 0; voice < numVoices; ++voice)
    {
        incoming[(size_t) voice].resize ((size_t) channels);
        job.shifters[(size_t) voice].resize ((size_t) channels);
        currentInterval[(size_t) voice] = intervals[voice];
        wantedInterval[(size_t) voice] = intervals[voice];
    }
    failedIntervals.reset();
    givenUpIntervals.reset();
    givenUpPending = false;

    // The change point, the input at the middle of the cross-fade, lies changePointLag samples back
    // from the block that asks for the change.
    changeDelay = juce::jmin ((int) std::lround (workerAllowanceSeconds * sampleRate), latencySamples - crossfadeLength / 2);
    changePointLag = latencySamples - changeDelay - crossfadeLength / 2;

    // A new shifter is warmed with one latency of the input before its change point, and the queue
    // also holds what arrives while it is built (half a second at the least).
    historyLength = juce::jmax (0, latencySamples + changePointLag);
    const auto capacity = historyLength + juce::jmax (sampleRate / 2, 4 * maxBlockSize) + 1;
    inputQueue.setTotalSize (capacity);
    inputQueueData.setSize (channels, capacity);
    inputQueueData.clear();
    // Before the first block the input was silence.
    inputQueue.finishedWrite (prepareQueueWrite (historyLength).size());

    scratchLength = maxBlockSize;
    incomingOutput.setSize (1, scratchLength);
    workerScratch.assign ((size_t) scratchLength, 0.0f);
    fadeIn.assign ((size_t) maxBlockSize, 0.0f);
    fadeOut.assign ((size_t) maxBlockSize, 1.0f);

    position = 0;
    lateChanges = 0;
    crossfading = false;
    catchingUp = false;
    queueWritten = false;
    job.state = JobState::free;
    numChannels = channels;

    worker = std::make_unique<Worker> (*this);
    worker->startThread();
}

void VoiceShifters::release()
{
    if (worker != nullptr)
    {
        worker->signalThreadShouldExit();
        workerWake.post();
        worker->stopThread (-1); // -1: wait for as long as it takes
        worker.reset();
    }

    for (int voice = 0; voice < numVoices; ++voice)
    {
        current[(size_t) voice].clear();
        incoming[(size_t) voice].clear();
        job.shifters[(size_t) voice].clear();
    }
    job.state = JobState::free;
    formants.release();
    numChannels = 0;
    latencySamples = 0;
    changeDelay = 0;
    inputQueueData.setSize (0, 0);
    incomingOutput.setSize (0, 0);
    workerScratch = {};
}

bool VoiceShifters::isChangePending() const noexcept
{
    const auto state = job.state.load();
    if (state == JobState::building || state == JobState::parked || state == JobState::handed || givenUpPending.load())
        return true;

    for (int voice = 0; voice < numVoices; ++voice)
        if (wantedInterval[(size_t) voice].load() != currentInterval[(size_t) voice].load())
            return true;
    return false;
}

void VoiceShifters::setIntervals (int loInterval, int hiInterval) noexcept
{
    settingIntervals = { loInterval, hiInterval };
}

void VoiceShifters::prepare (double newSampleRate, int channels, int newMaxBlockSize)
{
    prepare ((int) newSampleRate, channels, newMaxBlockSize, settingIntervals[0], settingIntervals[1],
             (int) std::lround (LevelRamps::rampSeconds * newSampleRate));
}

void VoiceShifters::process (const float* const* input, float* const* const* voiceOut, int channels, int numSamples) noexcept
{
    const auto* loOut = voiceOut[0];
    const auto* hiOut = voiceOut[1];
    // The voices' formants follow the note heard in the input up to each point of a fixed grid, so
    // that where they switch does not depend on the host's blocks (the output does not otherwise).
    for (int done = 0; done < numSamples;)
    {
        const auto n = (int) juce::jmin ((juce::int64) (numSamples - done), formantGrid - position % formantGrid);
        beginBlock (settingIntervals[0], settingIntervals[1], n, waitsForWorker);
        if (position % formantGrid == 0)
        {
            formants.latch();
            setFormants();
        }
        formants.process (input, channels, done, n);
        for (int channel = 0; channel < channels; ++channel)
            processChannel (channel, input[channel] + done, loOut[channel] + done, hiOut[channel] + done);
        endBlock();
        done += n;
    }
}

//==============================================================================
void VoiceShifters::beginBlock (int loInterval, int hiInterval, int numSamples, bool waitForWorker) noexcept
{
    blockLength = numSamples;
    wantedInterval[0] = loInterval;
    wantedInterval[1] = hiInterval;

    auto state = job.state.load (std::memory_order_acquire);

    if (state == JobState::failed)
    {
        // Building ran out of memory: keep the voices as they are until other intervals are asked for.
        failedIntervals = job.interval;
        job.state.store (JobState::free, std::memory_order_release);
        state = JobState::free;
    }

    // The worker normally takes what came in a host's idle time before the next block; a parked job
    // that still finds input waiting at a second block start is behind an audio thread running faster
    // than real time, and the audio thread takes the rest over itself.
    if (state == JobState::parked
        && (inputQueue.getNumReady() == 0 || ++parkedWithInput >= 2 || job.handOverAsked.load (std::memory_order_relaxed))
        && job.state.compare_exchange_strong (state, JobState::handed, std::memory_order_acq_rel))
    {
        takeOver();
        state = JobState::handed;
    }

    if (waitForWorker)
        state = finishJobOffline (state);

    const bool inRange = loInterval >= 0 && loInterval < numIntervals && hiInterval >= 0 && hiInterval < numIntervals;
    const bool differs = loInterval != currentInterval[0].load() || hiInterval != currentInterval[1].load();
    const bool failedBefore = failedIntervals == Intervals { loInterval, hiInterval };

    if (state == JobState::free && givenUpIntervals.has_value())
    {
        startJob (*givenUpIntervals, waitForWorker);
        givenUpIntervals.reset();
        givenUpPending = false;
        state = job.state.load (std::memory_order_acquire);
    }
    else if (state == JobState::free && inRange && differs && ! failedBefore)
    {
        startJob ({ loInterval, hiInterval }, waitForWorker);
        state = job.state.load (std::memory_order_acquire);
    }

    // Once the change is due, the worker leaves the queue to the audio thread as soon as little is
    // left in it. A worker that does not get there within one latency (back to back it can take input
    // no faster than the audio thread queues it) leaves it all the same, and the audio thread catches
    // up at twice the pace of the input.
    const auto lateBy = position + numSamples - (job.changePoint + latencySamples - crossfadeLength / 2);
    if ((state == JobState::building || state == JobState::parked) && lateBy > 0
        && (inputQueue.getNumReady() <= 2 * numSamples || lateBy > latencySamples))
        job.handOverAsked.store (true, std::memory_order_relaxed);

    // Otherwise a quarter of a sub-block more than arrives, so that this costs little more than the
    // cross-fade.
    if (state == JobState::handed && catchingUp)
        catchUp (waitForWorker ? inputQueue.getNumReady()
                               : (lateBy > latencySamples ? 2 * numSamples : numSamples + juce::jmax (1, numSamples / 4)));

    // This sub-block's input waits in the queue while new shifters are warmed or catch up, and
    // otherwise stays as the recent history that a later change is warmed with.
    bool toWorker = state == JobState::building || state == JobState::parked || (state == JobState::handed && catchingUp);
    if (toWorker && inputQueue.getFreeSpace() < numSamples)
    {
        // The worker fell half a second behind: give this change up, to be started again once the
        // worker has let it go.
        bool gaveUp = false;
        while ((state == JobState::building || state == JobState::parked)
               && ! (gaveUp = job.state.compare_exchange_weak (state, JobState::cancelled, std::memory_order_acq_rel)))
        {
        }
        if (gaveUp)
        {
            givenUpIntervals = job.interval;
            givenUpPending = true;
        }
        state = job.state.load (std::memory_order_acquire);
        toWorker = false;
        workerWake.post();
    }

    inputForWorker = toWorker;
    queueWritten = toWorker || (state != JobState::cancelled && state != JobState::building && state != JobState::parked);
    if (queueWritten)
    {
        if (! toWorker)
        {
            const auto excess = juce::jmin (inputQueue.getNumReady(), inputQueue.getNumReady() + numSamples - historyLength);
            if (excess > 0)
                inputQueue.finishedRead (excess);
        }
        blockInQueue = prepareQueueWrite (numSamples);
    }

    crossfading = state == JobState::handed && ! catchingUp;
    if (crossfading)
        writeCrossfadeTables (numSamples);
}

void VoiceShifters::startJob (const Intervals& intervals, bool waitForWorker) noexcept
{
    for (size_t voice = 0; voice < numVoices; ++voice)
    {
        job.interval[voice] = intervals[voice];
        job.changes[voice] = job.interval[voice] != currentInterval[voice].load();
    }
    job.changePoint = position - changePointLag;
    job.firstInput = position - inputQueue.getNumReady();
    job.built = false;
    job.handOverAsked.store (false, std::memory_order_relaxed);
    parkedWithInput = 0;
    job.state.store (JobState::building, std::memory_order_release);
    workerWake.post();

    if (waitForWorker)
        finishJobOffline (JobState::building);
}

VoiceShifters::JobState VoiceShifters::finishJobOffline (JobState state) noexcept
{
    // With the audio thread waiting no input arrives, so the worker parks with an empty queue, and
    // a render comes out the same every time.
    while (worker->isThreadRunning())
    {
        if (state == JobState::parked
            && job.state.compare_exchange_strong (state, JobState::handed, std::memory_order_acq_rel))
        {
            takeOver();
            return JobState::handed;
        }
        if (state != JobState::building && state != JobState::parked && state != JobState::retiring
            && state != JobState::cancelled)
            return state;

        workerWake.post();
        workerProgress.wait (1);
        state = job.state.load (std::memory_order_acquire);
    }
    return state;
}

void VoiceShifters::takeOver() noexcept
{
    for (size_t voice = 0; voice < numVoices; ++voice)
        if (job.changes[voice])
            for (size_t channel = 0; channel < (size_t) numChannels; ++channel)
                std::swap (incoming[voice][channel], job.shifters[voice][channel]);

    // The output runs one latency behind the input: centre the cross-fade where the change point
    // comes out, or start it now if the worker was late; but not before the new shifters give the
    // output of their first input (after a change given up they start on less than the history).
    fadeStart = juce::jmax (job.changePoint + latencySamples - crossfadeLength / 2, position,
                             job.firstInput + latencySamples);
    failedIntervals.reset();
    // Input that came after the worker last looked; a host's idle time between blocks normally leaves none.
    catchingUp = inputQueue.getNumReady() > 0;
}

void VoiceShifters::catchUp (int maxSamples) noexcept
{
    feedQueue (juce::jmin (maxSamples, inputQueue.getNumReady()), incomingOutput.getWritePointer (0), incoming);

    if (inputQueue.getNumReady() == 0)
    {
        catchingUp = false;
        fadeStart = juce::jmax (fadeStart, position);
    }
}

VoiceShifters::QueueSpan VoiceShifters::prepareQueueWrite (int numSamples) noexcept
{
    QueueSpan span;
    inputQueue.prepareToWrite (numSamples, span.beforeWrap.start, span.beforeWrap.size, span.afterWrap.start,
                               span.afterWrap.size);
    return span;
}

VoiceShifters::QueueSpan VoiceShifters::prepareQueueRead (int numSamples) noexcept
{
    QueueSpan span;
    inputQueue.prepareToRead (numSamples, span.beforeWrap.start, span.beforeWrap.size, span.afterWrap.start,
                              span.afterWrap.size);
    return span;
}

void VoiceShifters::feedQueue (int numSamples, float* scratch, std::array<ShifterSet, numVoices>& shifters) noexcept
{
    const auto span = prepareQueueRead (numSamples);

    for (const auto& region : { span.beforeWrap, span.afterWrap })
    {
        for (int done = 0; done < region.size;)
        {
            const auto piece = juce::jmin (region.size - done, scratchLength);
            for (int channel = 0; channel < numChannels; ++channel)
            {
                const float* input = inputQueueData.getReadPointer (channel, region.start + done);
                for (size_t voice = 0; voice < numVoices; ++voice)
                    if (job.changes[voice])
                        shifters[voice][(size_t) channel]->process (&input, &scratch, piece);
            }
            done += piece;
        }
    }

    inputQueue.finishedRead (span.size());
}

void VoiceShifters::writeCrossfadeTables (int numSamples) noexcept
{
    // Equal power: the old and the new voice are at different pitches, so their powers add.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = (double) (position + i - fadeStart) / (double) crossfadeLength;
        if (x <= 0.0)
        {
            fadeOut[(size_t) i] = 1.0f;
            fadeIn[(size_t) i] = 0.0f;
        }
        else if (x >= 1.0)
        {
            fadeOut[(size_t) i] = 0.0f;
            fadeIn[(size_t) i] = 1.0f;
        }
        else
        {
            fadeOut[(size_t) i] = (float) std::cos (x * juce::MathConstants<double>::halfPi);
            fadeIn[(size_t) i] = (float) std::sin (x * juce::MathConstants<double>::halfPi);
        }
    }
}

void VoiceShifters::processChannel (int channel, const float* input, float* loOut, float* hiOut) noexcept
{
    const auto c = (size_t) channel;
    float* outputs[numVoices] = { loOut, hiOut };

    for (size_t voice = 0; voice < numVoices; ++voice)
        current[voice][c]->process (&input, &outputs[voice], blockLength);

    if (queueWritten)
    {
        const auto& [beforeWrap, afterWrap] = blockInQueue;
        inputQueueData.copyFrom (channel, beforeWrap.start, input, beforeWrap.size);
        inputQueueData.copyFrom (channel, afterWrap.start, input + beforeWrap.size, afterWrap.size);
    }

    if (! crossfading)
        return;

    for (size_t voice = 0; voice < numVoices; ++voice)
    {
        if (! job.changes[voice])
            continue;

        float* fresh = incomingOutput.getWritePointer (0);
        incoming[voice][c]->process (&input, &fresh, blockLength);
        // Before the fade the new voice runs unheard; after it only the new voice is left.
        auto* out = outputs[voice];
        for (int i = 0; i < blockLength; ++i)
            out[i] = out[i] * fadeOut[(size_t) i] + fresh[i] * fadeIn[(size_t) i];
    }
}

void VoiceShifters::setFormants() noexcept
{
    for (auto* playing : { &current, &incoming })
        for (auto& set : *playing)
            for (auto& shifter : set)
                if (shifter != nullptr)
                    shifter->setFormantsFollowPitch (formants.followsPitch (shifter->getPitchScale()));
}

void VoiceShifters::endBlock() noexcept
{
    if (queueWritten)
        inputQueue.finishedWrite (blockInQueue.size());
    if (inputForWorker)
        workerWake.post();

    position += blockLength;

    if (crossfading && position >= fadeStart + crossfadeLength)
        finishCrossfade();
}

void VoiceShifters::finishCrossfade() noexcept
{
    for (size_t voice = 0; voice < numVoices; ++voice)
    {
        if (! job.changes[voice])
            continue;

        for (size_t channel = 0; channel < (size_t) numChannels; ++channel)
        {
            std::swap (current[voice][channel], incoming[voice][channel]);
            std::swap (incoming[voice][channel], job.shifters[voice][channel]);
        }
        currentInterval[voice] = job.interval[voice];
    }

    if (fadeStart > job.changePoint + latencySamples - crossfadeLength / 2)
        ++lateChanges;
    crossfading = false;
    job.state.store (JobState::retiring, std::memory_order_release); // the worker frees the old shifters
    workerWake.post();
}

//==============================================================================
bool VoiceShifters::serveJob()
{
    auto state = job.state.load (std::memory_order_acquire);

    switch (state)
    {
        case JobState::building:
            if (! job.built)
            {
                // A shifter started on its input allocates at its first output, within one latency
                // of input: only with the whole history waiting is that sure to happen here, in
                // the first pass, and not on the audio thread (after a cancelled change it is not).
                const auto start = inputQueue.getNumReady() >= historyLength ? FastRubberBandPitchShifter::Start::onInput
                                                                             : FastRubberBandPitchShifter::Start::afterSilence;
                try
                {
                    for (size_t channel = 0; channel < (size_t) numChannels; ++channel)
                        for (size_t voice = 0; voice < numVoices; ++voice)
                            if (job.changes[voice])
                            {
                                const auto ratio = ratioFor ((int) voice, job.interval[voice]);
                                job.shifters[voice][channel] = std::make_unique<FastRubberBandPitchShifter> (sampleRate, 1, ratio, start);
                                // Warmed with the formants the note heard now gives, as the voice it takes over.
                                job.shifters[voice][channel]->setFormantsFollowPitch (formants.followsPitch (ratio));
                            }
                    job.built = true;
                }
                catch (...)
                {
                    for (auto& set : job.shifters)
                        for (auto& shifter : set)
                            shifter.reset();
                    if (job.state.compare_exchange_strong (state, JobState::failed, std::memory_order_acq_rel))
                        workerProgress.signal();
                    return false;
                }
            }
            // One pass over the queue, then park: the audio thread takes the shifters from a parked
            // job and feeds them whatever input came since.
            feedQueuedInput();
            if (job.state.compare_exchange_strong (state, JobState::parked, std::memory_order_acq_rel))
                workerProgress.signal();
            return true;

        case JobState::parked:
            // Asleep until the audio thread queues more input or takes the shifters; once the change is
            // late, the audio thread feeds the rest itself.
            if (inputQueue.getNumReady() > 0 && ! job.handOverAsked.load (std::memory_order_relaxed)
                && job.state.compare_exchange_strong (state, JobState::building, std::memory_order_acq_rel))
                return serveJob();
            return false;

        case JobState::retiring:
        case JobState::cancelled:
            for (auto& set : job.shifters)
                for (auto& shifter : set)
                    shifter.reset();
            if (state == JobState::cancelled)
                inputQueue.reset();
            job.state.store (JobState::free, std::memory_order_release);
            workerProgress.signal();
            return false;

        case JobState::free:
        case JobState::handed:
        case JobState::failed:
        default:
            return false;
    }
}

void VoiceShifters::feedQueuedInput()
{
    const auto pass = juce::jmin (inputQueue.getNumReady(), juce::jmax (historyLength, workerChunk));
    if (pass > 0)
        feedQueue (pass, workerScratch.data(), job.shifters);
}
