// Harlox Key's voices on their worker: the output of the voices themselves, the worker's delay later,
// to the bit, whoever processes the queue and however the host's blocks come.
#include "AudioMeasure.h"
#include "KeyVoicesWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace
{
// Each case sets how the worker is driven: `offline` goes to setOffline, `paced` holds every block
// back until its moment in real time, and `ragged` draws block sizes from 1 to 512 instead of a
// steady 64.
struct WorkerCase
{
    const char* name;
    bool offline, paced, ragged;
};

// googletest finds this through the parameter's own namespace, so it has to stay beside
// WorkerCase; a failing case then prints its name instead of its raw bytes.
void PrintTo (const WorkerCase& c, std::ostream* os)
{
    *os << c.name;
}

// The harmony a block starting at `sample` is given: a key change, the third and fourth voice in and
// out, humanize and a keyboard's notes, each from its own second on.
KeyVoices::Harmony harmonyAt (std::int64_t sample, double rate)
{
    KeyVoices::Harmony harmony;
    const auto seconds = (double) sample / rate;
    harmony.key = seconds < 1.0 ? 0 : 7;
    // The two extra voices overlap: the third is in from 1.5 to 3 s and the fourth from 2 s on, so
    // between 2 and 3 s both sound.
    if (seconds >= 1.5 && seconds < 3.0)
        harmony.steps[2] = 5;
    if (seconds >= 2.0)
        harmony.steps[3] = -4;
    harmony.humanize = seconds >= 2.5 ? 0.7f : 0.0f;
    if (seconds >= 3.5)
    {
        harmony.source = KeyVoices::Source::midiNotes;
        harmony.heldNotes = { 50, 69, 74, KeyVoices::noNote };
    }
    return harmony;
}

class KeyWorker : public ::testing::TestWithParam<WorkerCase>
{
};
} // namespace

TEST_P (KeyWorker, PlaysTheVoicesOwnOutputItsDelayLaterToTheBit)
{
    const auto& c = GetParam();
    const double rate = 48000.0;
    const int maxBlock = 512;
    std::vector<audiomeasure::Sung> notes;
    // Sixteen notes of 0.25 s make 4 s, long enough to pass the last harmony change at 3.5 s.
    // Every fifth entry is a rest (-1); the others lie between 52 and 68, starting 52, 57, 62, 67.
    for (int n = 0; n < 16; ++n)
        notes.push_back ({ n % 5 == 4 ? -1 : 52 + (n * 5) % 17, 0.25 });
    const auto melody = audiomeasure::sing (notes, rate, 0.03, 20.0, 5).samples;

    std::vector<int> blocks;
    std::mt19937 random (3);
    std::uniform_int_distribution<int> size (1, maxBlock);
    // The sizes are drawn once and shared by both runs, because the harmony is chosen at block
    // starts and other boundaries would move its changes. The last block may reach past the
    // melody; `run` cuts it.
    for (size_t done = 0; done < melody.size();)
    {
        blocks.push_back (c.ragged ? size (random) : 64);
        done += (size_t) blocks.back();
    }

    // The voices alone, block by block, and the worker with them the same way.
    auto run = [&] (auto& engine, bool throughWorker)
    {
        // Voice v writes to channels 2v and 2v + 1. The buffers get their full size here, so the
        // pointers taken into them below stay valid.
        std::vector<std::vector<float>> out (KeyVoices::numVoices * 2, std::vector<float> (melody.size()));
        std::vector<float> left (maxBlock), right (maxBlock);
        std::array<std::array<float*, 2>, KeyVoices::numVoices> channels {};
        std::array<float* const*, KeyVoices::numVoices> voices {};
        const auto start = std::chrono::steady_clock::now();
        size_t pos = 0;
        for (const auto n : blocks)
        {
            const auto length = juce::jmin ((size_t) n, melody.size() - pos);
            if (length == 0)
                break;
            // Waiting for a time counted from `start`, not for a block's length, keeps late
            // wake-ups from adding up: sample 4800 is due 100 ms after the start, however late the
            // block before it was.
            if (throughWorker && c.paced)
                std::this_thread::sleep_until (start + std::chrono::microseconds ((std::int64_t) (1.0e6 * (double) pos / rate)));
            std::copy_n (melody.begin() + (long) pos, length, left.begin());
            std::copy_n (melody.begin() + (long) pos, length, right.begin());
            const float* input[] = { left.data(), right.data() };
            for (int v = 0; v < KeyVoices::numVoices; ++v)
            {
                channels[(size_t) v] = { out[(size_t) (2 * v)].data() + pos, out[(size_t) (2 * v + 1)].data() + pos };
                voices[(size_t) v] = channels[(size_t) v].data();
            }
            engine.setHarmony (harmonyAt ((std::int64_t) pos, rate));
            engine.process (input, voices.data(), 2, (int) length);
            pos += length;
        }
        return out;
    };

    KeyVoices voices;
    // Both engines get the harmony of sample 0 before prepare, and `run` repeats it with the first
    // block, so they begin from the same state.
    voices.setHarmony (harmonyAt (0, rate));
    voices.prepare (rate, 2, maxBlock);
    const auto expected = run (voices, false);

    KeyVoicesWorker worker;
    worker.setHarmony (harmonyAt (0, rate));
    worker.setOffline (c.offline);
    worker.prepare (rate, 2, maxBlock);
    const auto delay = worker.getDelaySamples();
    EXPECT_EQ (worker.getLatencySamples(), voices.getLatencySamples() + delay);
    EXPECT_EQ (delay, 480) << "10 ms at 48 kHz";
    const auto got = run (worker, true);

    // The first 480 samples must be exactly zero; after that, sample 480 is compared with the
    // voices' sample 0, 481 with 1, and so on. ASSERT stops at the first difference instead of
    // reporting every later one.
    for (size_t channel = 0; channel < got.size(); ++channel)
        for (size_t i = 0; i < melody.size(); ++i)
            ASSERT_EQ (got[channel][i], i < (size_t) delay ? 0.0f : expected[channel][i - (size_t) delay])
                << "voice " << channel / 2 << ", channel " << channel % 2 << ", sample " << i;
    if (c.offline)
        EXPECT_EQ (worker.getTakeOvers(), 0) << "offline, the audio thread does the work by design";
}

// The names become part of the test names, where googletest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (Hosts, KeyWorker,
                          ::testing::Values (WorkerCase { "offline", true, false, false },
                                             WorkerCase { "back_to_back", false, false, false },
                                             WorkerCase { "back_to_back_ragged", false, false, true },
                                             WorkerCase { "paced", false, true, false },
                                             WorkerCase { "paced_ragged", false, true, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The worker's delay fits in what the voices' own latency leaves under 200 ms, up to 10 ms.
TEST (KeyWorkerLatency, StaysWithin200Ms)
{
    for (const auto rate : { 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        KeyVoicesWorker worker;
        worker.prepare (rate, 2, 64);
        const auto& voices = worker.getVoices();
        EXPECT_GE (worker.getDelaySamples(), 0) << rate;
        EXPECT_LE (worker.getDelaySamples(), (int) std::lround (0.01 * rate)) << rate;
        EXPECT_EQ (worker.getLatencySamples(), voices.getLatencySamples() + worker.getDelaySamples()) << rate;
        // The limit is checked only where the voices alone keep within it, 9600 samples at 48 kHz,
        // since a delay of zero or more cannot shorten their latency.
        if (voices.getLatencySamples() <= (int) (0.2 * rate))
            EXPECT_LE (worker.getLatencySamples(), (int) (0.2 * rate)) << rate;
    }
}
