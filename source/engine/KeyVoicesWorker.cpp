/*
 * Runs the voices over queued input and hands their output back a fixed delay later. process()
 * copies input into a ring and publishes its end in `pushed`; processPiece() turns the oldest
 * queued part into output and publishes that in `processed`. Two threads may do this work: the
 * exchange on `busy` admits one at a time, and `audioWaiting` makes the worker give way. prepare()
 * and release() must not overlap with process(), since they change the state it reads.
 */
#include "KeyVoicesWorker.h"

#include <thread>

class KeyVoicesWorker::Worker : public juce::Thread
{
public:
    // A Linux thread name holds 15 bytes at most.
    explicit Worker (KeyVoicesWorker& w) : juce::Thread ("Harlox Key work"), owner (w) {}

    void run() override
    {
        // Asleep until the audio thread queues input: no wake-ups while nothing comes.
        while (! threadShouldExit())
        {
            // The exit flag is checked only between calls, so a worker told to stop in the middle
            // of serve() leaves once that returns.
            owner.serve();
            owner.workerWake.wait();
        }
    }

private:
    KeyVoicesWorker& owner;
};

KeyVoicesWorker::KeyVoicesWorker() = default;

KeyVoicesWorker::~KeyVoicesWorker()
{
    release();
}

void KeyVoicesWorker::prepare (double sampleRate, int channels, int maxBlockSize)
{
    release();

    voices.setHarmony (settingHarmony);
    voices.prepare (sampleRate, channels, pieceSamples);
    // At 48 kHz the aim is 480 samples and the limit in all 9600: a voice latency of 9300 leaves a
    // delay of 300, and one of 9600 or more leaves 0.
    const auto room = (int) (maxLatencySeconds * sampleRate) - voices.getLatencySamples();
    delay = juce::jlimit (0, (int) std::lround (aheadSeconds * sampleRate), room);

    // A power of two lets a stream position be masked with size - 1. A delay of 480 and blocks of
    // 512 need 1056 samples, so the rings get 2048.
    const auto size = juce::nextPowerOfTwo (delay + juce::jmax (1, maxBlockSize) + pieceSamples);
    inputRing.setSize (channels, size);
    inputRing.clear();
    outputRing.setSize (channels * KeyVoices::numVoices, size);
    outputRing.clear();
    pieceInput.setSize (channels, pieceSamples);
    pieceOutput.setSize (channels * KeyVoices::numVoices, pieceSamples);
    for (int c = 0; c < channels * KeyVoices::numVoices; ++c)
        channelPointers[(size_t) c] = pieceOutput.getWritePointer (c);
    // Voice v's channels start at row v * channels: in stereo, voice 3 has rows 6 and 7. process()
    // reads outputRing by the same layout.
    for (int v = 0; v < KeyVoices::numVoices; ++v)
        voicePointers[(size_t) v] = channelPointers.data() + v * channels;

    pushedHarmony = pieceHarmony = settingHarmony;
    pushed = processed = changesPushed = changesTaken = 0;
    takeOvers = 0;
    busy = audioWaiting = false;
    numChannels = channels;

    // The worker starts last, as it may use everything set above at once. With no delay, a block's
    // output is due with its input, so process() makes it itself.
    if (delay > 0)
    {
        worker = std::make_unique<Worker> (*this);
        // A worker at the audio thread's kind of priority keeps up where a normal one would be held
        // up by whatever else runs; without the right to one, the highest normal priority.
        if (! worker->startRealtimeThread ({}))
            worker->startThread (juce::Thread::Priority::highest);
    }
}

void KeyVoicesWorker::release()
{
    if (worker != nullptr)
    {
        // The flag is set before the wake-up, or the worker could wake, see no flag and sleep
        // again.
        worker->signalThreadShouldExit();
        workerWake.post();
        worker->stopThread (-1); // -1: wait for as long as it takes
        worker.reset();
    }
    voices.release();
    numChannels = 0;
}

void KeyVoicesWorker::process (const float* const* input, float* const* const* voiceOut, int channels, int numSamples) noexcept
{
    const auto size = inputRing.getNumSamples();
    // Earlier blocks leave at most `delay` samples unprocessed, so within this limit new input
    // cannot overwrite input still to be read, nor new output what this block plays. A ring of
    // 2048 and a delay of 480 allow 1504 samples. A refused block is silent and not queued.
    if (! isPrepared() || channels != numChannels || numSamples < 1 || numSamples > size - delay - pieceSamples)
    {
        for (int v = 0; v < KeyVoices::numVoices; ++v)
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::clear (voiceOut[v][c], juce::jmax (0, numSamples));
        return;
    }

    const auto start = pushed.load (std::memory_order_relaxed);
    if (settingHarmony != pushedHarmony)
    {
        // A full queue of changes is emptied first: the pieces before the new one are processed.
        if (changesPushed.load (std::memory_order_relaxed) - changesTaken.load (std::memory_order_acquire)
            == (std::int64_t) changes.size())
            processUntil (start);
        const auto index = changesPushed.load (std::memory_order_relaxed);
        changes[(size_t) (index % (std::int64_t) changes.size())] = { start, settingHarmony };
        // Published after the entry is written and before `pushed` moves, so whoever sees the
        // block's samples also sees their harmony.
        changesPushed.store (index + 1, std::memory_order_release);
        pushedHarmony = settingHarmony;
    }

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            inputRing.setSample (c, (int) ((start + i) & (size - 1)), input[c][i]);
    pushed.store (start + numSamples, std::memory_order_release);
    if (! offline && worker != nullptr)
        workerWake.post();

    // The voices' output the delay ago: ready, or made now.
    const auto from = start - delay, until = from + numSamples;
    // With a delay of 480, a first block of 64 needs output up to -416, so nothing; one of 512
    // needs 32 samples at once.
    if (processed.load (std::memory_order_acquire) < until)
    {
        processUntil (until);
        if (! offline)
            ++takeOvers;
    }
    for (int v = 0; v < KeyVoices::numVoices; ++v)
        for (int c = 0; c < numChannels; ++c)
        {
            const auto& ring = outputRing;
            for (int i = 0; i < numSamples; ++i)
                voiceOut[v][c][i] = from + i < 0 ? 0.0f
                                                 : ring.getSample (v * numChannels + c, (int) ((from + i) & (size - 1)));
        }
}

bool KeyVoicesWorker::processPiece() noexcept
{
    const auto from = processed.load (std::memory_order_relaxed);
    // Read before `changesPushed`: the other way round, new samples could be seen without the
    // change that starts at them.
    const auto end = pushed.load (std::memory_order_acquire);
    if (from >= end)
        return false;

    // The changes that start here, and the next one, where the piece ends.
    const auto numChanges = (std::int64_t) changes.size();
    auto taken = changesTaken.load (std::memory_order_relaxed);
    const auto available = changesPushed.load (std::memory_order_acquire);
    while (taken < available && changes[(size_t) (taken % numChanges)].from <= from)
        pieceHarmony = changes[(size_t) (taken++ % numChanges)].harmony;
    changesTaken.store (taken, std::memory_order_release);
    auto length = juce::jmin ((std::int64_t) pieceSamples, end - from);
    // From 64 with a change at 100, the piece is 36 samples long, and the next one takes the
    // change.
    if (taken < available)
        length = juce::jmin (length, changes[(size_t) (taken % numChanges)].from - from);

    const auto size = inputRing.getNumSamples();
    const auto n = (int) length;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < n; ++i)
            pieceInput.setSample (c, i, inputRing.getSample (c, (int) ((from + i) & (size - 1))));
    voices.process (pieceInput.getArrayOfReadPointers(), voicePointers.data(), n, pieceHarmony);
    for (int c = 0; c < outputRing.getNumChannels(); ++c)
        for (int i = 0; i < n; ++i)
            outputRing.setSample (c, (int) ((from + i) & (size - 1)), pieceOutput.getSample (c, i));

    // Stored once the output is in the ring, because process() reads up to here without holding
    // `busy`.
    processed.store (from + length, std::memory_order_release);
    return true;
}

void KeyVoicesWorker::serve() noexcept
{
    while (! audioWaiting.load (std::memory_order_acquire)
           && processed.load (std::memory_order_relaxed) < pushed.load (std::memory_order_acquire))
    {
        // If the audio thread holds the queue, the worker goes back to sleep; processUntil() wakes
        // it for what is left.
        if (busy.exchange (true, std::memory_order_acquire))
            break;
        // The audio thread may have come for the queue meanwhile: it goes first.
        if (! audioWaiting.load (std::memory_order_acquire))
            processPiece();
        busy.store (false, std::memory_order_release);
    }
}

void KeyVoicesWorker::processUntil (std::int64_t until) noexcept
{
    // The worker finishes the piece it is on (the output needed next) and leaves the rest.
    audioWaiting.store (true, std::memory_order_release);
    while (busy.exchange (true, std::memory_order_acquire))
        std::this_thread::yield();
    // Whole pieces are made, so `processed` may pass `until`.
    while (processed.load (std::memory_order_relaxed) < until && processPiece())
    {
    }
    busy.store (false, std::memory_order_release);
    audioWaiting.store (false, std::memory_order_release);
    if (! offline && worker != nullptr && processed.load (std::memory_order_relaxed) < pushed.load (std::memory_order_relaxed))
        workerWake.post();
}

void KeyVoicesWorker::waitUntilIdle() const noexcept
{
    // Offline or without a worker, input within the delay stays queued until the next block, so
    // waiting for it would not end.
    while (busy.load (std::memory_order_acquire)
           || (! offline && worker != nullptr && processed.load (std::memory_order_acquire) < pushed.load (std::memory_order_acquire)))
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}
