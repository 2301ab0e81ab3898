#include "RenderJob.h"

#include "PluginProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
const juce::String* const kParameterIDs[] = { &loIntervalID, &loVolID, &hiIntervalID, &hiVolID,
                                              &inputID, &mixID, &outputID };

bool isIntervalParameter (const juce::String& id)
{
    return id == loIntervalID || id == hiIntervalID;
}

juce::String intervalList()
{
    juce::StringArray names;
    for (const auto* name : kIntervals)
        names.add (name);
    return names.joinIntoString (" ");
}

// A number, optionally followed by the unit the read-outs show ("dB" or "%").
bool isNumberText (juce::String text)
{
    text = text.trim();
    for (const auto* unit : { "dB", "db", "%" })
        if (text.endsWith (unit))
            text = text.dropLastCharacters ((int) std::strlen (unit)).trimEnd();

    if (text.isEmpty())
        return false;

    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    return end == utf8.c_str() + utf8.size() && std::isfinite (value);
}

std::optional<int> parseInt (const juce::String& text)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    return text.getIntValue();
}
} // namespace

juce::String renderUsage()
{
    return "usage: harlox-render [options] <input> <output.wav>\n"
           "Runs an audio file (WAV, AIFF, FLAC, Ogg Vorbis; mono or stereo) through Harlox.\n"
           "  --loInterval NAME   low voice interval: " + intervalList() + " (default P8)\n"
           "  --hiInterval NAME   high voice interval (default P5)\n"
           "  --loVol DB          low voice level, -60 ... 12 (default 0)\n"
           "  --hiVol DB          high voice level, -60 ... 12 (default 0)\n"
           "  --input DB          input gain, -24 ... 24 (default 0)\n"
           "  --mix PERCENT       wet share, 0 ... 100 (default 100)\n"
           "  --output DB         output gain, -24 ... 24 (default 0)\n"
           "  --block-size N      processing block, 1 ... 8192 (default 512)\n"
           "  --bit-depth N       16, 24 or 32 (float, the default)\n"
           "  --keep-latency      keep the plug-in's delay instead of aligning the output with the input\n";
}

std::optional<RenderSettings> parseRenderArguments (const juce::StringArray& args, juce::String& error)
{
    RenderSettings settings;
    juce::StringArray files;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (! arg.startsWith ("--"))
        {
            files.add (arg);
            continue;
        }

        const auto name = arg.substring (2);
        if (name == "keep-latency")
        {
            settings.keepLatency = true;
            continue;
        }

        const bool isParameter = std::any_of (std::begin (kParameterIDs), std::end (kParameterIDs),
                                              [&] (const juce::String* id) { return *id == name; });
        if (! isParameter && name != "block-size" && name != "bit-depth")
        {
            error = "unknown option " + arg;
            return std::nullopt;
        }

        if (i + 1 >= args.size())
        {
            error = arg + " needs a value";
            return std::nullopt;
        }
        const auto value = args[++i];

        if (isParameter && isIntervalParameter (name))
        {
            if (! juce::StringArray (kIntervals, 12).contains (value))
            {
                error = "unknown interval \"" + value + "\" for " + arg + "; use one of: " + intervalList();
                return std::nullopt;
            }
            settings.parameters[name] = value;
        }
        else if (isParameter)
        {
            if (! isNumberText (value))
            {
                error = "\"" + value + "\" is not a number (" + arg + ")";
                return std::nullopt;
            }
            settings.parameters[name] = value;
        }
        else if (name == "block-size")
        {
            const auto size = parseInt (value);
            if (! size || *size < 1 || *size > 8192)
            {
                error = "--block-size takes a whole number from 1 to 8192";
                return std::nullopt;
            }
            settings.blockSize = *size;
        }
        else
        {
            const auto depth = parseInt (value);
            if (! depth || (*depth != 16 && *depth != 24 && *depth != 32))
            {
                error = "--bit-depth takes 16, 24 or 32";
                return std::nullopt;
            }
            settings.bitDepth = *depth;
        }
    }

    if (files.size() != 2)
    {
        error = "expected an input and an output file";
        return std::nullopt;
    }

    settings.input = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    settings.output = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);

    if (settings.input == settings.output
        || (settings.output.exists() && settings.input.getLinkedTarget() == settings.output.getLinkedTarget()))
    {
        error = "the output must not be the input file";
        return std::nullopt;
    }

    return settings;
}

juce::String renderFile (const RenderSettings& settings, RenderSummary& summary,
                         const std::function<void (double)>& progress)
{
    if (! settings.input.existsAsFile())
        return "cannot find " + settings.input.getFullPathName();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (settings.input));
    if (reader == nullptr)
        return "cannot read " + settings.input.getFullPathName() + " as audio";

    const auto channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
        return "only mono and stereo files are supported (this one has " + juce::String (channels) + " channels)";
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return "the input file is too long";

    ZuHarloxAudioProcessor processor;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);

    for (const auto& [id, text] : settings.parameters)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }

    const auto rate = reader->sampleRate;
    processor.setRateAndBufferSizeDetails (rate, settings.blockSize);
    processor.prepareToPlay (rate, settings.blockSize);
    const auto latency = processor.getLatencySamples();
    if (latency <= 0)
        return "a sample rate of " + juce::String (rate) + " Hz is not supported (8000 ... 384000 Hz)";

    const auto inputLength = (juce::int64) reader->lengthInSamples;
    const auto outputLength = settings.keepLatency ? inputLength + latency : inputLength;
    const auto processedLength = inputLength + latency; // the tail is flushed with silence
    const auto skip = settings.keepLatency ? 0 : latency;

    const auto tempFile = settings.output.getSiblingFile ("." + settings.output.getFileName() + ".partial");
    tempFile.deleteFile();
    {
        std::unique_ptr<juce::OutputStream> stream (new juce::FileOutputStream (tempFile));
        if (! static_cast<juce::FileOutputStream*> (stream.get())->openedOk())
            return "cannot write " + settings.output.getFullPathName();

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) channels, settings.bitDepth, {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            tempFile.deleteFile();
            return "cannot write a WAV file at this rate and bit depth";
        }
        stream.release(); // the writer owns it now

        juce::AudioBuffer<float> block (channels, settings.blockSize);
        juce::MidiBuffer midi;
        bool ok = true;

        for (juce::int64 pos = 0; pos < processedLength && ok;)
        {
            const auto n = (int) std::min ((juce::int64) settings.blockSize, processedLength - pos);
            block.setSize (channels, n, false, false, true);
            block.clear();
            const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, inputLength - pos);
            if (available > 0)
                reader->read (&block, 0, available, pos, true, channels > 1);

            processor.processBlock (block, midi);

            // Output sample k of the file is processed sample k + skip.
            const auto first = juce::jmax ((juce::int64) 0, skip - pos);
            const auto last = juce::jmin ((juce::int64) n, skip + outputLength - pos);
            if (last > first)
                ok = writer->writeFromAudioSampleBuffer (block, (int) first, (int) (last - first));

            pos += n;
            if (progress)
                progress ((double) pos / (double) processedLength);
        }

        if (! ok)
        {
            writer.reset();
            tempFile.deleteFile();
            return "writing " + settings.output.getFullPathName() + " failed";
        }
    }

    if (! tempFile.moveFileTo (settings.output))
    {
        tempFile.deleteFile();
        return "cannot replace " + settings.output.getFullPathName();
    }

    summary.numChannels = channels;
    summary.sampleRate = rate;
    summary.inputSamples = inputLength;
    summary.outputSamples = outputLength;
    summary.latencySamples = latency;
    return {};
}
