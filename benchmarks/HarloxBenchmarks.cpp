// Harlox's cost against the Rubber Band stretchers it is built on, in one run so the ratios hold
// on a noisy machine. scripts/benchmark.sh prints them as a table.
#include "PluginProcessor.h"
#include "RenderJob.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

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

void prepareStereo (ZuHarloxAudioProcessor& processor, double rate, int block)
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
        for (auto& s : all)
        {
            const float* in = signal.data() + pos;
            s->process (&in, (size_t) block, false);
            float* o = out.data();
            while (s->available() > 0)
                s->retrieve (&o, std::min ((size_t) s->available(), out.size()));
        }
        benchmark::DoNotOptimize (out.data());
        pos += (size_t) block;
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["realtime"] = benchmark::Counter ((double) block / rate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

void floorR2 (benchmark::State& state) { stretchers (state, Stretcher::OptionEngineFaster); }
void floorR3 (benchmark::State& state) { stretchers (state, Stretcher::OptionEngineFiner); }

// An interval change rebuilds every shifter on the audio thread: the cost of that one block.
void intervalChange (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto block = (int) state.range (1);
    ZuHarloxAudioProcessor harlox;
    prepareStereo (harlox, rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    auto* interval = harlox.apvts.getParameter (hiIntervalID);

    std::vector<double> milliseconds;
    int step = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        interval->setValueNotifyingHost (interval->convertTo0to1 ((float) (step++ % 12)));
        buffer.clear();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        harlox.processBlock (buffer, midi);
        milliseconds.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    std::sort (milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["p99_ms"] = milliseconds[milliseconds.size() * 99 / 100];
    state.counters["max_ms"] = milliseconds.back();
    state.counters["deadline_ms"] = 1000.0 * block / rate;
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

BENCHMARK (processor)->ArgsProduct ({ { 44100, 48000 }, { 64, 512, 2048 } });
BENCHMARK (floorR2)->ArgsProduct ({ { 44100, 48000 }, { 64, 512, 2048 } });
BENCHMARK (floorR3)->ArgsProduct ({ { 44100, 48000 }, { 64, 512, 2048 } });
BENCHMARK (intervalChange)->ArgsProduct ({ { 48000 }, { 64, 512, 2048 } })->Iterations (200)->Unit (benchmark::kMillisecond);
BENCHMARK (denormalTail)->MinTime (3.0);
BENCHMARK (stateRestore)->Arg (10)->Arg (1000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (renderer)->Iterations (1)->Unit (benchmark::kSecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
