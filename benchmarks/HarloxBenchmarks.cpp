// Harlox's cost against the Rubber Band stretchers it is built on, in one run so the ratios hold
// on a noisy machine. scripts/benchmark.sh prints them as a table.
#include "KeyProcessor.h"
#include "PitchTracker.h"
#include "PluginProcessor.h"
#include "RenderJob.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace
{
using Stretcher = RubberBand::RubberBandStretcher;

std::vector<float> testSignal (double rate, int length)
{
    // A sung-vowel-like tone with a little noise: what a harmoniser usually gets.
    std::mt19937 random (1);
    std::normal_distribution<float> noise (0.0f, 0.01f);
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        double v = 0.0;
        for (int h = 1; h <= 12; ++h)
            v += std::sin (2.0 * M_PI * 180.0 * h * i / rate) / h;
        x[(size_t) i] = 0.3f * (float) v + noise (random);
    }
    return x;
}

void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (dynamic_cast<ZuProcessorBase&> (processor).apvts.getParameter (id));
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void prepareStereo (juce::AudioProcessor& processor, double rate, int block)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
}

void processor (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto block = (int) state.range (1);
    ZuHarloxAudioProcessor harlox;
    prepareStereo (harlox, rate, block);

    const auto signal = testSignal (rate, (int) rate);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    size_t pos = 0;

    for (auto _ : state)
    {
        if (pos + (size_t) block > signal.size())
            pos = 0;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, signal.data() + pos, block);
        harlox.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        pos += (size_t) block;
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["realtime"] = benchmark::Counter ((double) block / rate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

// One block into each stretcher, and everything they have ready out.
void feedStretchers (std::vector<std::unique_ptr<Stretcher>>& all, const float* input, int block, std::vector<float>& out)
{
    for (auto& s : all)
    {
        s->process (&input, (size_t) block, false);
        float* o = out.data();
        while (s->available() > 0)
            s->retrieve (&o, std::min ((size_t) s->available(), out.size()));
    }
}

// The same number of stretchers with the same options, fed the same audio straight, no wrapper, no mix.
void stretchers (benchmark::State& state, Stretcher::Options engine)
{
    const auto rate = (double) state.range (0);
    const auto block = (int) state.range (1);
    const auto options = FastRubberBandPitchShifter::optionsForSampleRate ((int) rate) | engine;

    std::vector<std::unique_ptr<Stretcher>> all;
    for (int c = 0; c < 2; ++c)
        for (const double ratio : { 0.5, std::exp2 (7.0 / 12.0) })
        {
            all.push_back (std::make_unique<Stretcher> ((size_t) rate, 1, options, 1.0, ratio));
            all.back()->setPitchScale (ratio);
        }

    const auto signal = testSignal (rate, (int) rate);
    std::vector<float> out (16384);
    size_t pos = 0;

    for (auto _ : state)
    {
        if (pos + (size_t) block > signal.size())
            pos = 0;
        feedStretchers (all, signal.data() + pos, block, out);
        benchmark::DoNotOptimize (out.data());
        pos += (size_t) block;
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["realtime"] = benchmark::Counter ((double) block / rate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

void floorR2 (benchmark::State& state) { stretchers (state, Stretcher::OptionEngineFaster); }
void floorR3 (benchmark::State& state) { stretchers (state, Stretcher::OptionEngineFiner); }

// The same tone as testSignal, moving through a tune a note every 300 ms, so that Harlox Key's voices
// change with every note.
std::vector<float> tuneSignal (double rate, int length)
{
    const int tune[] = { 0, 2, 4, 5, 7, 5, 4, 2 };
    std::vector<float> x ((size_t) length);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto f0 = 220.0 * std::exp2 (tune[(i / (int) (0.3 * rate)) % 8] / 12.0);
        phase += 2.0 * M_PI * f0 / rate;
        double v = 0.0;
        for (int h = 1; h <= 12; ++h)
            v += std::sin (h * phase) / h;
        x[(size_t) i] = 0.3f * (float) v;
    }
    return x;
}

// An interval change rebuilds every shifter on the audio thread: the cost of that one block.
double threadMilliseconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return 1000.0 * (double) now.tv_sec + (double) now.tv_nsec / 1.0e6;
}

void putFigures (benchmark::State& state, const char* name, std::vector<double> milliseconds)
{
    std::sort (milliseconds.begin(), milliseconds.end());
    state.counters[std::string (name) + "_median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters[std::string (name) + "_p99_ms"] = milliseconds[milliseconds.size() * 99 / 100];
    state.counters[std::string (name) + "_max_ms"] = milliseconds.back();
}

// Interval changes at a host's pace (each block handed over at its time, so that the worker has the
// idle time a host leaves it): the audio thread's own CPU time for every block, the blocks while a
// change is under way set apart from the others. A change every quarter second, of the high voice
// or of both.
void intervalChange (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto block = (int) state.range (1);
    const bool bothVoices = state.range (2) != 0;
    ZuHarloxAudioProcessor harlox;
    prepareStereo (harlox, rate, block);
    const auto input = testSignal (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    auto* high = harlox.apvts.getParameter (hiIntervalID);
    auto* low = harlox.apvts.getParameter (loIntervalID);

    const auto blocksPerChange = std::max (1, (int) (0.25 * rate) / block);
    const auto blocks = (int) (8.0 * rate) / block;
    std::vector<double> normal, changing;

    for (auto _ : state)
    {
        const auto started = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
        {
            if (b > 0 && b % blocksPerChange == 0)
            {
                const auto step = (float) (b / blocksPerChange % 12);
                high->setValueNotifyingHost (high->convertTo0to1 (step));
                if (bothVoices)
                    low->setValueNotifyingHost (low->convertTo0to1 (11.0f - step));
            }
            std::this_thread::sleep_until (started + std::chrono::duration<double> (b * block / rate));

            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input.data(), block);
            const bool underWay = harlox.isIntervalChangePending();
            const auto before = threadMilliseconds();
            harlox.processBlock (buffer, midi);
            const auto cost = threadMilliseconds() - before;
            (underWay || harlox.isIntervalChangePending() ? changing : normal).push_back (cost);
        }
    }

    putFigures (state, "normal", normal);
    putFigures (state, "change", changing);
    state.counters["deadline_ms"] = 1000.0 * block / rate;
    // Changes heard later than the parameter delay: the worker had not built them in time.
    state.counters["late"] = harlox.getVoices().getLateChanges();
    state.counters["changes"] = blocks / blocksPerChange;
}

// The pitch tracker that harmony in key follows, on the channels' mean, block by block.
void pitchTracker (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto block = (int) state.range (1);
    PitchTracker tracker (rate);
    const auto signal = testSignal (rate, (int) rate);
    size_t pos = 0;

    for (auto _ : state)
    {
        if (pos + (size_t) block > signal.size())
            pos = 0;
        tracker.process (signal.data() + pos, block);
        PitchTracker::Note note;
        while (tracker.nextNote (note))
            benchmark::DoNotOptimize (note);
        pos += (size_t) block;
    }
    state.SetItemsProcessed (state.iterations() * block);
}

// The cost of every block at small host blocks, Harlox and the floor side by side in one run, block
// for block: four raw stretchers fed the same blocks, which compute their frames in lockstep.
// Arguments: rate, block, and the interval pair (0: P8 down and P5 up, the defaults; 1: an octave
// both ways; 2: m2 down and M2 up).
void blockSpread (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto block = (int) state.range (1);
    const int pairs[3][2] = { { 11, 6 }, { 11, 11 }, { 0, 1 } };
    const auto* pair = pairs[state.range (2)];

    ZuHarloxAudioProcessor harlox;
    harlox.apvts.getParameter (loIntervalID)->setValueNotifyingHost ((float) pair[0] / 11.0f);
    harlox.apvts.getParameter (hiIntervalID)->setValueNotifyingHost ((float) pair[1] / 11.0f);
    prepareStereo (harlox, rate, block);

    const auto options = FastRubberBandPitchShifter::optionsForSampleRate ((int) rate);
    std::vector<std::unique_ptr<Stretcher>> floor;
    for (int c = 0; c < 2; ++c)
        for (int voice = 0; voice < 2; ++voice)
        {
            const auto ratio = (double) VoiceShifters::ratioFor (voice, pair[voice]);
            floor.push_back (std::make_unique<Stretcher> ((size_t) rate, 1, options, 1.0, ratio));
            floor.back()->setPitchScale (ratio);
        }

    const auto signal = testSignal (rate, (int) rate);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<float> out (16384);
    constexpr int blocks = 12000;
    const auto warmUp = (int) (0.5 * rate) / block;
    std::vector<double> harloxCost, floorCost;

    for (auto _ : state)
    {
        size_t pos = 0;
        for (int b = 0; b < warmUp + blocks; ++b)
        {
            if (pos + (size_t) block > signal.size())
                pos = 0;

            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, signal.data() + pos, block);
            auto start = threadMilliseconds();
            harlox.processBlock (buffer, midi);
            const auto harloxTime = threadMilliseconds() - start;

            start = threadMilliseconds();
            feedStretchers (floor, signal.data() + pos, block, out);
            const auto floorTime = threadMilliseconds() - start;

            if (b >= warmUp)
            {
                harloxCost.push_back (harloxTime);
                floorCost.push_back (floorTime);
            }
            pos += (size_t) block;
        }
    }

    for (auto* costs : { &harloxCost, &floorCost })
    {
        const auto* name = costs == &harloxCost ? "harlox" : "floor";
        std::sort (costs->begin(), costs->end());
        double sum = 0.0;
        for (const auto c : *costs)
            sum += c;
        state.counters[std::string (name) + "_mean_us"] = 1000.0 * sum / (double) costs->size();
        state.counters[std::string (name) + "_p99_us"] = 1000.0 * (*costs)[costs->size() * 99 / 100];
        state.counters[std::string (name) + "_p999_us"] = 1000.0 * (*costs)[costs->size() * 999 / 1000];
        state.counters[std::string (name) + "_max_us"] = 1000.0 * costs->back();
    }
}

// Blocks long after a decaying input has gone silent must cost what the first blocks cost.
void denormalTail (benchmark::State& state)
{
    const auto rate = 48000.0;
    const int block = 512;
    ZuHarloxAudioProcessor harlox;
    prepareStereo (harlox, rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    // One second of a decaying tone, then silence for as long as the benchmark runs.
    float level = 0.5f;
    for (int b = 0; b < (int) rate / block; ++b)
    {
        for (int i = 0; i < block; ++i, level *= 0.9995f)
            buffer.setSample (0, i, level * std::sin (0.05f * (float) (b * block + i)));
        buffer.copyFrom (1, 0, buffer, 0, 0, block);
        harlox.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        buffer.clear();
        harlox.processBlock (buffer, midi);
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["realtime"] = benchmark::Counter ((double) block / rate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

// A corrupted or hostile state: cost must grow with the size of the text, not faster.
void stateRestore (benchmark::State& state)
{
    const auto attributes = (int) state.range (0);
    juce::String text ("<PARAMS");
    for (int i = 0; i < attributes; ++i)
        text << " a" << i << "=\"\"";
    text << "><PARAM id=\"mix\" value=\"50\"/></PARAMS>";

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
    ZuHarloxAudioProcessor harlox;
    for (auto _ : state)
        harlox.setStateInformation (block.getData(), (int) block.getSize());
    state.counters["bytes"] = (double) block.getSize();
}

void renderer (benchmark::State& state)
{
    const auto folder = juce::File::createTempFile ("harlox-bench");
    folder.createDirectory();
    const auto input = folder.getChildFile ("in.wav"), output = folder.getChildFile ("out.wav");
    {
        const auto signal = testSignal (44100.0, 44100 * 60);
        juce::AudioBuffer<float> buffer (2, (int) signal.size());
        buffer.copyFrom (0, 0, signal.data(), (int) signal.size());
        buffer.copyFrom (1, 0, signal.data(), (int) signal.size());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (input), 44100.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    RenderSettings settings;
    settings.product = &harloxSpec();
    settings.input = input;
    settings.output = output;
    for (auto _ : state)
    {
        RenderSummary summary;
        if (renderFile (settings, summary).isNotEmpty())
            state.SkipWithError ("render failed");
    }
    state.counters["realtime"] = benchmark::Counter (60.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    folder.deleteRecursively();
}
} // namespace

// Harlox Key (two, three or four voices) against Harlox, stereo, the same tune through both, block
// by block in one run: the audio thread's CPU time per block (mean, 99.9th percentile, worst).
void keyAgainstHarlox (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto block = (int) state.range (1);
    const auto input = tuneSignal (rate, (int) (20.0 * rate));

    for (auto _ : state)
    {
        ZuHarloxAudioProcessor harlox;
        ZuHarloxKeyAudioProcessor key;
        // Two voices, or also the third a fifth above and the fourth a fourth below.
        if (state.range (2) >= 3)
            setParameter (key, v3StepID, 12.0f);
        if (state.range (2) >= 4)
            setParameter (key, v4StepID, 5.0f);
        // Offline, Harlox Key's voices do all their work on this thread, as Harlox's do.
        key.setNonRealtime (true);
        juce::AudioProcessor* processors[] = { &harlox, &key };
        const char* names[] = { "harlox", "key" };
        for (size_t p = 0; p < 2; ++p)
        {
            prepareStereo (*processors[p], rate, block);
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            std::vector<double> microseconds;
            for (size_t pos = 0; pos + (size_t) block <= input.size(); pos += (size_t) block)
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, input.data() + pos, block);
                const auto before = threadMilliseconds();
                processors[p]->processBlock (buffer, midi);
                microseconds.push_back (1000.0 * (threadMilliseconds() - before));
            }
            const auto mean = std::accumulate (microseconds.begin(), microseconds.end(), 0.0) / (double) microseconds.size();
            std::sort (microseconds.begin(), microseconds.end());
            state.counters[std::string (names[p]) + "_mean_us"] = mean;
            state.counters[std::string (names[p]) + "_p999_us"] = microseconds[microseconds.size() * 999 / 1000];
            state.counters[std::string (names[p]) + "_max_us"] = microseconds.back();
        }
    }
}

// Harlox Key with two or four voices (the third a fifth above, the fourth a fourth below), 48 kHz
// stereo, the tune: each block's wall time on a thread at real-time priority that processes one
// block per real-time slot and sleeps between them, as a host's audio callback does; mean, 99th,
// 99.9th percentile and worst, against the block's own time.
void keyDeadline (benchmark::State& state)
{
    const double rate = 48000.0;
    const auto block = (int) state.range (0);
    const auto voices = (int) state.range (1);
    const auto input = tuneSignal (rate, (int) (12.0 * rate));

    for (auto _ : state)
    {
        std::vector<double> milliseconds;
        bool realTime = false;
        std::thread audio ([&]
        {
            sched_param priority {};
            priority.sched_priority = sched_get_priority_min (SCHED_FIFO) + 10;
            realTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &priority) == 0;

            ZuHarloxKeyAudioProcessor key;
            if (voices == 4)
            {
                setParameter (key, v3StepID, 12.0f);
                setParameter (key, v4StepID, 5.0f);
            }
            prepareStereo (key, rate, block);
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            const auto period = std::chrono::duration<double> ((double) block / rate);
            const auto start = std::chrono::steady_clock::now();
            int n = 0;
            for (size_t pos = 0; pos + (size_t) block <= input.size(); pos += (size_t) block, ++n)
            {
                std::this_thread::sleep_until (start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period * n));
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, input.data() + pos, block);
                const auto before = std::chrono::steady_clock::now();
                key.processBlock (buffer, midi);
                milliseconds.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - before).count());
            }
        });
        audio.join();

        // The first two seconds hold the voices' start.
        milliseconds.erase (milliseconds.begin(), milliseconds.begin() + (long) (2.0 * rate / block));
        const auto mean = std::accumulate (milliseconds.begin(), milliseconds.end(), 0.0) / (double) milliseconds.size();
        std::sort (milliseconds.begin(), milliseconds.end());
        state.counters["mean_ms"] = mean;
        state.counters["p99_ms"] = milliseconds[milliseconds.size() * 99 / 100];
        state.counters["p999_ms"] = milliseconds[milliseconds.size() * 999 / 1000];
        state.counters["max_ms"] = milliseconds.back();
        state.counters["deadline_ms"] = 1000.0 * block / rate;
        state.counters["late"] = (double) std::count_if (milliseconds.begin(), milliseconds.end(),
                                                         [&] (double ms) { return ms > 1000.0 * block / rate; });
        state.counters["blocks"] = (double) milliseconds.size();
        state.counters["realtime_priority"] = realTime ? 1.0 : 0.0;
    }
}

BENCHMARK (processor)->ArgsProduct ({ { 44100, 48000 }, { 64, 512, 2048 } });
BENCHMARK (floorR2)->ArgsProduct ({ { 44100, 48000 }, { 64, 512, 2048 } });
BENCHMARK (floorR3)->ArgsProduct ({ { 44100, 48000 }, { 64, 512, 2048 } });
BENCHMARK (intervalChange)->ArgsProduct ({ { 48000, 96000 }, { 64, 512, 2048 }, { 0, 1 } })->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (blockSpread)->ArgsProduct ({ { 44100, 48000, 96000 }, { 32, 64, 128 }, { 0, 1, 2 } })->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (pitchTracker)->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 } });
BENCHMARK (denormalTail)->MinTime (3.0);
BENCHMARK (stateRestore)->Arg (10)->Arg (1000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (renderer)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (keyAgainstHarlox)->ArgsProduct ({ { 44100, 48000 }, { 64, 512 }, { 2, 3, 4 } })->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (keyDeadline)->ArgsProduct ({ { 64, 128, 256, 512 }, { 2, 4 } })->Iterations (1)->Unit (benchmark::kSecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
