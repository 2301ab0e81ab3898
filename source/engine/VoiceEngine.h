#pragma once

// A product's voices behind one interface: what the processor shell prepares, feeds with every
// channel's input and mixes. Each engine takes its own settings (intervals, a harmony) from its
// product before prepare() and each process().
class VoiceEngine
{
public:
    // 0 the low voice, 1 the high voice, then the voices only Harlox Key has.
    static constexpr int maxVoices = 4;

    virtual ~VoiceEngine() = default;

    // While no audio runs: builds the voices for the settings last given. Allocates; throws what
    // cannot be built (a rate, a channel count or a setting the engine does not take).
    virtual void prepare (double sampleRate, int numChannels, int maxBlockSize) = 0;
    virtual void release() = 0;

    virtual bool isPrepared() const noexcept = 0;
    // Whether a block of this many channels can be processed now.
    virtual bool canProcess (int numChannels) const noexcept = 0;
    // Delay of every voice against its input.
    virtual int getLatencySamples() const noexcept = 0;
    // A setting changed in a block is heard this many samples after the block's start in its output.
    virtual int getChangeDelaySamples() const noexcept = 0;

    // How many voices process() writes: the first of maxVoices.
    virtual int getNumVoices() const noexcept = 0;

    // Audio thread: numSamples (1 ... the prepared maximum) of numChannels channels of input; each
    // voice's output (voiceOut[voice][channel]) is written for as many.
    virtual void process (const float* const* input, float* const* const* voiceOut, int numChannels,
                          int numSamples) noexcept = 0;
};
