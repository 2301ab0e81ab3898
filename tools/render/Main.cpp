/*
 * Runs one render from the command line: it collects the arguments, answers a request for version
 * or help, parses the rest, renders and prints a summary. Exit codes are 0 for success, 1 for a
 * failed render and 2 for a command line that could not be parsed. Only version and help go to
 * standard output; progress, errors and the summary go to standard error.
 */
#include "CommandLine.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last, after the other JUCE objects in main.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Found anywhere among the arguments, before any of them is checked, so it works beside
    // otherwise invalid options.
    if (args.contains ("--version"))
    {
        std::cout << "harlox-render " << HARLOX_VERSION << "\n";
        return 0;
    }

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << renderUsage();
        return 0;
    }

    juce::String error;
    const auto settings = parseRenderArguments (args, error);
    if (! settings)
    {
        std::cerr << "harlox-render: " << error << "\n(harlox-render --help lists the options)\n";
        return 2;
    }

    // Progress rewrites one line with carriage returns, which would clutter a log when standard
    // error is redirected.
    const bool showProgress = isatty (STDERR_FILENO) != 0;
    // Starts at -1 so that 0% counts as a change and is shown.
    int shownPercent = -1;
    auto progress = [&] (double fraction)
    {
        // Called once per block, but prints only when the whole percentage changes: 0.251 and
        // 0.259 both give 25.
        const auto percent = (int) (fraction * 100.0);
        if (showProgress && percent != shownPercent)
        {
            shownPercent = percent;
            std::cerr << "\rrendering " << percent << "%" << std::flush;
        }
    };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    RenderSummary summary;
    error = renderFile (*settings, summary, progress);
    // Blanks out the progress text, which is at most the 14 characters of "rendering 100%".
    if (showProgress && shownPercent >= 0)
        std::cerr << "\r              \r";

    // summary is filled only on success, so it must not be used before this check.
    if (error.isNotEmpty())
    {
        std::cerr << "harlox-render: " << error << "\n";
        return 1;
    }

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto audioSeconds = (double) summary.inputSamples / summary.sampleRate;
    // For 60 s of audio rendered in 4 s the last figure is 15.0x; the lower bound on seconds
    // avoids a division by zero.
    std::cerr << "harlox-render: " << settings->input.getFileName() << " -> " << settings->output.getFileName() << ", "
              << summary.numChannels << " ch, " << summary.sampleRate << " Hz, "
              << juce::String (audioSeconds, 2) << " s, latency " << summary.latencySamples << " samples"
              << (settings->keepLatency ? " (kept)" : " (compensated)") << ", rendered in " << juce::String (seconds, 2)
              << " s (" << juce::String (audioSeconds / juce::jmax (seconds, 1.0e-6), 1) << "x real time)\n";
    return 0;
}
