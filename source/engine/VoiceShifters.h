#pragma once

#include "FastRubberBandPitchShifter.h"
#include "FormantChoice.h"
#include "VoiceEngine.h"
#include "WakeSignal.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// The low and the high voice of every channel, one pitch shifter each, and interval changes while
// audio runs. The shifters for a new interval are built on a worker thread and warmed there with the
// recent input, handed to the audio thread through an atomic state (no lock), and cross-faded in a
// fixed delay after the change is asked for; the old ones go back to the worker to be freed.
// One change is under way at a time: changes that arrive meanwhile are served by the next one, so a
// host moving an interval every block never piles up work. Offline, the audio thread waits for the
// worker instead, so that a render comes out the same every time.
class VoiceShifters : public VoiceEngine
{
public:
    static constexpr int numVoices = 2; // index 0 is the low voice, 1 the high voice
    static constexpr int numIntervals = 12;

    // Pitch ratio of a voice at an interval index (0 = one semitone ... 11 = an octave).
    static float ratioFor (int voice, int intervalIndex) noexcept;

    VoiceShifters();
    ~VoiceShifters();

    // While no audio runs: builds the shifters for these intervals and starts the worker. Throws what
    // the shifter's constructor throws, or std::invalid_argument for an interval outside 0..11.
    void prepare (int sampleRate, int numChannels, int maxBlockSize, int loInterval, int hiInterval,
                  int crossfadeSamples);
    void release() override;

    // The intervals the voices play (0 = one semitone ... 11 = an octave), from the next prepare()
    // or process() on; and whether process() waits for the worker (offline rendering). Audio thread,
    // or while none runs.
    void setIntervals (int loInterval, int hiInterval) noexcept;
    void setWaitForWorker (bool wait) noexcept { waitsForWorker = wait; }
    // Builds the shifters for the intervals set, cross-fading a change over a level ramp's length.
    void prepare (double sampleRate, int numChannels, int maxBlockSize) override;
    bool canProcess (int channels) const noexcept override { return isPrepared() && channels <= numChannels; }
    // A sub-block of every channel: beginBlock, processChannel for each, endBlock.
    void process (const float* const* input, float* const* const* voiceOut, int channels, int numSamples) noexcept override;
    int getNumVoices() const noexcept override { return numVoices; }

    bool isPrepared() const noexcept override { return numChannels > 0; }
    int getNumChannels() const noexcept { return numChannels; }
    // Delay of every voice against its input; the same for every interval at one sample rate.
    int getLatencySamples() const noexcept override { return latencySamples; }
    // Where a change asked for in a block starts in that block's output: its cross-fade starts this
    // many samples after the block's start. Hosts time automation to the output; the new shifters are
    // warmed with the input that comes out there, and the worker has until then to build them.
    int getChangeDelaySamples() const noexcept override { return changeDelay; }
    // The worker's time to build and warm the shifters of both voices before the host block that takes
    // them over. From 44.1 kHz up it is the most that one latency leaves beside half a 20 ms cross-fade
    // (no history beyond one latency is needed), and at a host's pace it is enough for both voices at
    // 44.1 and 48 kHz: figures, and how to measure them again, in docs/engine-measurements.md.
    static constexpr double workerAllowanceSeconds = 0.04;
    // Input samples between two looks at the note heard, which may switch the voices' formants.
    static constexpr int formantGrid = 256;

    // Audio thread, once per sub-block of 1 to maxBlockSize samples: the intervals wanted from now on.
    // With waitForWorker (offline rendering) a change is built while the audio thread waits.
    void beginBlock (int loInterval, int hiInterval, int numSamples, bool waitForWorker) noexcept;
    // Audio thread, for each channel of the sub-block: both voices for the sub-block's input.
    void processChannel (int channel, const float* input, float* loOut, float* hiOut) noexcept;
    void endBlock() noexcept;

    // For tests: the shifter that plays a voice on a channel now. Audio thread, or while none runs.
    const FastRubberBandPitchShifter& getShifter (int voice, int channel) const noexcept
    {
        return *current[(size_t) voice][(size_t) channel];
    }

    // Changes whose cross-fade started later than planned, because the worker had not built the new
    // shifters in time (real time only). Audio thread, or while none runs.
    int getLateChanges() const noexcept { return lateChanges; }

    // True while the voices are not yet at the intervals last asked for, or a change given up is
    // still to be made. Any thread.
    bool isChangePending() const noexcept;
    // The interval index a voice plays once any change under way is complete. Any thread.
    int getInterval (int voice) const noexcept { return currentInterval[(size_t) voice].load(); }

private:
    using Intervals = std::array<int, numVoices>;
    using ShifterSet = std::vector<std::unique_ptr<FastRubberBandPitchShifter>>; // one per channel

    // Who owns the change's shifters and the input queue's read side:
    // free, handed: the audio thread; building, parked, retiring, cancelled: the worker;
    // failed: the audio thread, which clears it.
    enum class JobState { free, building, parked, handed, retiring, cancelled, failed };

    class Worker;

    bool serveJob();
    void feedQueuedInput();
    void startJob (const Intervals& intervals, bool waitForWorker) noexcept;
    JobState finishJobOffline (JobState state) noexcept;
    void takeOver() noexcept;
    void catchUp (int maxSamples) noexcept;
    // Feeds queued input to the changing voices of a set of shifters; scratch takes scratchLength samples.
    void feedQueue (int numSamples, float* scratch, std::array<ShifterSet, numVoices>& shifters) noexcept;
    void finishCrossfade() noexcept;
    void writeCrossfadeTables (int numSamples) noexcept;
    // The formants of the shifters the audio thread plays, for the note heard now.
    void setFormants() noexcept;

    std::array<int, numVoices> settingIntervals { 11, 6 };
    bool waitsForWorker = false;

    int sampleRate = 0;
    int numChannels = 0;
    int maxBlockSize = 0;
    int latencySamples = 0;
    int changeDelay = 0;
    int changePointLag = 0;
    int crossfadeLength = 1;
    int historyLength = 0;
    juce::int64 position = 0; // input samples processed since preparation

    std::array<ShifterSet, numVoices> current, incoming;
    std::array<std::atomic<int>, numVoices> currentInterval {}, wantedInterval {};
    // The intervals whose shifters could not be built (out of memory): not tried again until other
    // intervals are wanted. Empty until a build fails, and again once a change is taken over.
    std::optional<Intervals> failedIntervals;
    // A change given up because the worker fell too far behind: started again, from the input that
    // comes after it, before any change asked for since, so that it is heard before it is replaced.
    std::optional<Intervals> givenUpIntervals;
    std::atomic<bool> givenUpPending { false };

    // The change under way; its fields are written by the audio thread before it hands the job over.
    struct Job
    {
        std::atomic<JobState> state { JobState::free };
        std::array<ShifterSet, numVoices> shifters;
        Intervals interval {};
        std::array<bool, numVoices> changes {};
        juce::int64 changePoint = 0;
        juce::int64 firstInput = 0; // where the input the new shifters take begins
        bool built = false;
        // Set by the audio thread once the change is late: the worker parks after the pass it is
        // feeding and leaves the rest of the queue to the audio thread, which would otherwise find
        // it parked only by chance while blocks come back to back.
        std::atomic<bool> handOverAsked { false };
    } job;

    // Where a run of queued samples lies in inputQueueData: from its start up to the end of the ring,
    // and the rest, wrapped around to the ring's start (empty unless the run wraps).
    struct QueueSpan
    {
        struct Region
        {
            int start = 0, size = 0;
        };
        Region beforeWrap, afterWrap;

        int size() const noexcept { return beforeWrap.size + afterWrap.size; }
    };
    QueueSpan prepareQueueWrite (int numSamples) noexcept;
    QueueSpan prepareQueueRead (int numSamples) noexcept;

    // Input of the last historyLength samples while no change is under way; during one, everything
    // the new shifters have not taken yet. Written by the audio thread only.
    juce::AbstractFifo inputQueue { 1 };
    juce::AudioBuffer<float> inputQueueData;
    QueueSpan blockInQueue; // where this sub-block's input goes, while queueWritten
    bool queueWritten = false;
    bool inputForWorker = false; // this sub-block's input is queued for the worker

    juce::AudioBuffer<float> incomingOutput;
    std::vector<float> fadeIn, fadeOut; // per sample of the sub-block
    bool crossfading = false; // the new shifters run on the sub-block's input and fade in
    bool catchingUp = false;  // the new shifters still take their input from the queue
    int parkedWithInput = 0;  // block starts that found the job parked with input waiting
    int lateChanges = 0;
    int blockLength = 0;
    int scratchLength = 0;
    juce::int64 fadeStart = 0;

    FormantChoice formants; // whether each voice keeps the input's formants, from the note the input holds

    std::vector<float> workerScratch;
    WakeSignal workerWake;             // the audio thread has work for the worker
    juce::WaitableEvent workerProgress; // the worker has moved a job on (offline rendering waits for it)
    std::unique_ptr<Worker> worker;

    VoiceShifters (const VoiceShifters&) = delete;
    VoiceShifters& operator= (const VoiceShifters&) = delete;
};
