#pragma once

#include "KeyVoices.h"
#include "WakeSignal.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// Harlox Key's voices run on a worker thread a fixed delay behind the audio thread, so that the
// stretchers' bursts of work (one R3 chunk can take longer than a block of 64 lasts) fall inside that
// delay instead of on a host block. The audio thread queues each block's input with the harmony it
// comes with and plays the voices' output the delay later. Whoever processes the queue (the worker,
// or the audio thread itself when the output it needs is not ready: a host running ahead of real
// time, an overloaded machine, offline rendering) gives the voices the same input in the same pieces
// with the same harmonies, so the output is the same to the bit whichever thread made it. Nothing is
// allocated, locked or built in process(); the audio thread waits at most for the piece the worker is
// on, which is the output it needs next.
class KeyVoicesWorker : public VoiceEngine
{
public:
    // The most the voices run behind the audio thread, kept within maxLatencySeconds in all.
    static constexpr double aheadSeconds = 0.01, maxLatencySeconds = 0.2;
    // The voices are given the input in pieces of at most this many samples, cut where the harmony changes.
    static constexpr int pieceSamples = 64;

    KeyVoicesWorker();
    ~KeyVoicesWorker() override;

    // The harmony the voices take from the next block's first sample on. Audio thread, or while none runs.
    void setHarmony (const KeyVoices::Harmony& newHarmony) noexcept { settingHarmony = newHarmony; }
    // Offline, the audio thread processes every piece itself and the worker sleeps. Audio thread.
    void setOffline (bool isOffline) noexcept { offline.store (isOffline, std::memory_order_relaxed); }

    void prepare (double sampleRate, int numChannels, int maxBlockSize) override;
    void release() override;
    bool isPrepared() const noexcept override { return voices.isPrepared(); }
    bool canProcess (int channels) const noexcept override { return voices.canProcess (channels); }
    int getLatencySamples() const noexcept override { return voices.getLatencySamples() + delay; }
    int getChangeDelaySamples() const noexcept override { return voices.getChangeDelaySamples() + delay; }
    int getNumVoices() const noexcept override { return KeyVoices::numVoices; }
    void process (const float* const* input, float* const* const* voiceOut, int numChannels, int numSamples) noexcept override;

    // The voices, for what they play now (any thread) and, once no audio runs and the worker has
    // caught up (waitUntilIdle), what they took.
    const KeyVoices& getVoices() const noexcept { return voices; }
    // How far the voices run behind the audio thread, in samples.
    int getDelaySamples() const noexcept { return delay; }
    // Blocks for which the audio thread processed pieces itself, in real time. Audio thread, or while none runs.
    int getTakeOvers() const noexcept { return takeOvers; }
    // Returns once no piece is being processed. Not on the audio thread.
    void waitUntilIdle() const noexcept;

private:
    class Worker;

    struct HarmonyChange
    {
        std::int64_t from;
        KeyVoices::Harmony harmony;
    };

    // Whoever holds `busy`: gives the voices the next piece of the queue. Returns false if none is queued.
    bool processPiece() noexcept;
    // Worker: processes pieces while the audio thread neither waits for the queue nor holds it.
    void serve() noexcept;
    // Audio thread: processes pieces itself until the output reaches `until`.
    void processUntil (std::int64_t until) noexcept;

    KeyVoices voices;
    KeyVoices::Harmony settingHarmony, pushedHarmony, pieceHarmony;
    std::atomic<bool> offline { false };
    int numChannels = 0, delay = 0, takeOvers = 0;

    // The queued input and the voices' output, in rings indexed by input sample; the changes of
    // harmony in the order they come.
    juce::AudioBuffer<float> inputRing, outputRing;
    std::array<HarmonyChange, 64> changes {};
    std::atomic<std::int64_t> pushed { 0 }, processed { 0 }; // input samples queued, and processed
    std::atomic<std::int64_t> changesPushed { 0 }, changesTaken { 0 };

    juce::AudioBuffer<float> pieceInput, pieceOutput;
    std::array<float*, KeyVoices::maxChannels * KeyVoices::numVoices> channelPointers {};
    std::array<float* const*, KeyVoices::numVoices> voicePointers {};

    std::atomic<bool> busy { false }; // a thread is processing a piece
    std::atomic<bool> audioWaiting { false };
    WakeSignal workerWake;
    std::unique_ptr<Worker> worker;

    KeyVoicesWorker (const KeyVoicesWorker&) = delete;
    KeyVoicesWorker& operator= (const KeyVoicesWorker&) = delete;
};
