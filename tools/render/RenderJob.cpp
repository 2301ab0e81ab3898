#include "RenderJob.h"

#include "KeyProcessor.h"
#include "PluginProcessor.h"

#include <array>
#include <cmath>
#include <cstring>
#include <map>

namespace
{
const juce::String* const kParameterIDs[] = { &loIntervalID, &loVolID, &hiIntervalID, &hiVolID,
                                              &inputID, &mixID, &outputID };

bool isIntervalParameter (const juce::String& id)
{
    return id == loIntervalID || id == hiIntervalID;
}

// Harmony in key: the settings that are not the plug-in's parameters, and their value texts.
const char* const kHarmonySettings[] = { "key", "scale", "low", "high" };
const char* const kKeyNames[] = { "C", "C#", "Db", "D", "D#", "Eb", "E", "F", "F#", "Gb", "G", "G#", "Ab", "A", "A#", "Bb", "B" };
const char* const kScaleNames[] = { "major", "minor", "harmonic-minor", "dorian", "mixolydian" };
const char* const kStepNames[] = { "2nd", "3rd", "4th", "5th", "6th", "7th", "octave" };
const char* const kNoteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

bool isHarmonySetting (const juce::String& name)
{
    return juce::StringArray (kHarmonySettings, 4).contains (name);
}

juce::StringArray harmonyChoices (const juce::String& name)
{
    if (name == "key")
        return { kKeyNames, 17 };
    if (name == "scale")
        return { kScaleNames, 5 };
    return { kStepNames, 7 };
}

juce::String noteName (int midiNote)
{
    return kNoteNames[((midiNote % 12) + 12) % 12] + juce::String (midiNote / 12 - 1);
}

juce::String parameterList()
{
    juce::StringArray names;
    for (const auto* id : kParameterIDs)
        names.add (*id);
    return names.joinIntoString (" ");
}

juce::String intervalList()
{
    juce::StringArray names;
    for (const auto* name : kIntervals)
        names.add (name);
    return names.joinIntoString (" ");
}

// A number, optionally followed by the unit the read-outs show ("dB" or "%").
std::optional<double> parseNumberText (juce::String text)
{
    text = text.trim();
    for (const auto* unit : { "dB", "db", "%" })
        if (text.endsWith (unit))
            text = text.dropLastCharacters ((int) std::strlen (unit)).trimEnd();

    if (text.isEmpty())
        return std::nullopt;

    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

bool isParameterID (const juce::String& name)
{
    return std::any_of (std::begin (kParameterIDs), std::end (kParameterIDs),
                        [&] (const juce::String* id) { return *id == name; });
}

// Checks a parameter's value text; what is wrong goes into error, naming the value as `where` says.
bool checkParameterValue (const juce::String& id, const juce::String& text, const juce::String& where, juce::String& error)
{
    if (isHarmonySetting (id))
    {
        const auto choices = harmonyChoices (id);
        if (choices.contains (text))
            return true;
        error = "unknown " + id + " \"" + text + "\" for " + where + "; use one of: " + choices.joinIntoString (" ");
        return false;
    }

    if (isIntervalParameter (id))
    {
        if (juce::StringArray (kIntervals, 12).contains (text))
            return true;
        error = "unknown interval \"" + text + "\" for " + where + "; use one of: " + intervalList();
        return false;
    }

    const auto value = parseNumberText (text);
    if (! value)
    {
        error = "\"" + text + "\" is not a number (" + where + ")";
        return false;
    }

    // The parameters' own ranges, as the plug-in declares them.
    ZuHarloxAudioProcessor reference;
    const auto range = reference.apvts.getParameterRange (id);
    if (*value < range.start || *value > range.end)
    {
        error = where + " takes a value from " + juce::String (range.start) + " to " + juce::String (range.end)
              + " (got " + text.trim() + ")";
        return false;
    }
    return true;
}

// "name=value", as --at takes it.
bool parseAssignment (const juce::String& word, double seconds, const juce::String& where,
                      std::vector<ParameterChange>& timeline, juce::String& error)
{
    const auto id = word.upToFirstOccurrenceOf ("=", false, false);
    const auto text = word.fromFirstOccurrenceOf ("=", false, false);
    if (! isParameterID (id) && ! isHarmonySetting (id))
    {
        error = "unknown parameter \"" + id + "\" (" + where + "); the parameters are " + parameterList()
              + ", and for harmony in key key scale low high";
        return false;
    }
    if (! checkParameterValue (id, text, where + " " + id, error))
        return false;
    timeline.push_back ({ seconds, id, text });
    return true;
}

std::optional<double> parseTime (const juce::String& text, const juce::String& where, juce::String& error)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const auto seconds = std::strtod (utf8.c_str(), &end);
    if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (seconds) || seconds < 0.0)
    {
        error = "\"" + text + "\" is not a time in seconds from 0 on (" + where + ")";
        return std::nullopt;
    }
    return seconds;
}

// Lines of "time parameter value"; blank lines and lines starting with # are skipped.
bool readAutomationFile (const juce::File& file, std::vector<ParameterChange>& timeline, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "cannot find the automation file " + file.getFullPathName();
        return false;
    }

    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        if (line.isEmpty() || line.startsWith ("#"))
            continue;

        const auto where = file.getFileName() + " line " + juce::String (i + 1);
        auto words = juce::StringArray::fromTokens (line, " \t", "");
        words.removeEmptyStrings();
        if (words.size() != 3)
        {
            error = where + ": expected a time, a parameter and a value";
            return false;
        }

        const auto seconds = parseTime (words[0], where, error);
        if (! seconds || ! parseAssignment (words[1] + "=" + words[2], *seconds, where, timeline, error))
            return false;
    }
    return true;
}

// Harmony in key runs through Harlox Key, whose parameters take the renderer's key, scale and steps.
ParameterChange keyParameter (const ParameterChange& change)
{
    if (change.id == "key")
        return { change.seconds, keyID, change.text };
    if (change.id == "scale")
        return { change.seconds, scaleID, kScales[juce::StringArray (kScaleNames, 5).indexOf (change.text)] };
    if (change.id == "low" || change.id == "high")
        return { change.seconds, change.id == "low" ? loStepID : hiStepID, change.text };
    return change;
}

void setParameterText (juce::AudioProcessorValueTreeState& state, const juce::String& id, const juce::String& text)
{
    auto* parameter = state.getParameter (id);
    parameter->setValueNotifyingHost (parameter->getValueForText (text));
}

std::optional<int> parseInt (const juce::String& text)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    return text.getIntValue();
}

struct HeardNote
{
    double seconds;
    int midiNote;
    std::array<int, 2> intervals; // low and high voice: interval index, -1 where unknown
};

// What Harlox Key's voices took, collected block by block: a line for each new note, with the
// intervals of the voices from it.
class HeardNotes
{
public:
    void collect (const KeyVoices& voices)
    {
        for (int v = 0; v < KeyVoices::numVoices; ++v)
        {
            const auto& taken = voices.getTaken (v);
            if (taken.landing < 0 || taken.landing == lastLanding[(size_t) v])
                continue;
            lastLanding[(size_t) v] = taken.landing;
            auto& entry = byLanding[taken.landing];
            entry.sung = taken.sungNote;
            entry.newNote = taken.newNote;
            entry.voiceNotes[(size_t) v] = taken.voiceNote;
        }
    }

    std::vector<HeardNote> notes (double rate) const
    {
        std::vector<HeardNote> heard;
        for (const auto& [landing, entry] : byLanding)
        {
            if (! entry.newNote)
                continue;
            std::array<int, 2> intervals { -1, -1 };
            for (size_t v = 0; v < 2; ++v)
                if (entry.voiceNotes[v] >= 0 && entry.voiceNotes[v] != entry.sung)
                    intervals[v] = std::abs (entry.voiceNotes[v] - entry.sung) - 1;
            heard.push_back ({ juce::jmax (0.0, (double) landing / rate), entry.sung, intervals });
        }
        return heard;
    }

private:
    struct Entry
    {
        int sung = -1;
        bool newNote = false;
        std::array<int, 2> voiceNotes { -1, -1 };
    };
    std::map<std::int64_t, Entry> byLanding;
    std::array<std::int64_t, 2> lastLanding { -1, -1 };
};

// "seconds note low high" a line, the intervals as the renderer's names ("-": the voice keeps its own).
bool writeNotes (const juce::File& file, const std::vector<HeardNote>& heard)
{
    juce::String text = "# seconds note low high\n";
    for (const auto& note : heard)
    {
        text << juce::String (note.seconds, 3) << " " << noteName (note.midiNote);
        for (const auto interval : note.intervals)
            text << " " << (interval < 0 ? juce::String ("-") : juce::String (kIntervals[interval]));
        text << "\n";
    }
    const auto temporary = file.getSiblingFile ("." + file.getFileName() + ".partial");
    if (! temporary.replaceWithText (text) || ! temporary.moveFileTo (file))
    {
        temporary.deleteFile();
        return false;
    }
    return true;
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
           "  --keep-latency      keep the plug-in's delay instead of aligning the output with the input\n"
           "Harmony in key runs the input through Harlox Key: the voices follow the notes sung, a number\n"
           "of scale steps away (sample rates up to 192 kHz).\n"
           "  --key NAME          the key: C C# Db D D# Eb E F F# Gb G G# Ab A A# Bb B\n"
           "  --scale NAME        major (default) minor harmonic-minor dorian mixolydian\n"
           "  --low STEP          the low voice this far below the sung note: 2nd 3rd 4th 5th 6th 7th octave (default 6th)\n"
           "  --high STEP         the high voice this far above it (default 3rd)\n"
           "  --notes FILE        write the notes heard, with their times and the voices' intervals\n"
           "  --at SECONDS NAME=VALUE [NAME=VALUE ...]\n"
           "                      change parameters at a time of the input, e.g. --at 1.5 hiInterval=M3 loVol=-6;\n"
           "                      key, scale, low and high too, e.g. --at 12.0 key=G\n"
           "  --automation FILE   changes from a text file, one \"SECONDS NAME VALUE\" a line (# starts a comment)\n"
           "Times are of the input; a change takes effect at that very sample (the block is split there).\n"
           "  --version           print the version\n";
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

        const bool isParameter = isParameterID (name) || isHarmonySetting (name);
        if (! isParameter && name != "block-size" && name != "bit-depth" && name != "at" && name != "automation"
            && name != "notes")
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

        if (isParameter)
        {
            if (! checkParameterValue (name, value, arg, error))
                return std::nullopt;
            (isHarmonySetting (name) ? settings.harmony : settings.parameters)[name] = value;
        }
        else if (name == "notes")
        {
            settings.notesFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (name == "at")
        {
            const auto seconds = parseTime (value, "--at", error);
            if (! seconds)
                return std::nullopt;

            const auto where = "--at " + value;
            int assignments = 0;
            for (; i + 1 < args.size() && ! args[i + 1].startsWith ("--") && args[i + 1].contains ("="); ++assignments)
                if (! parseAssignment (args[++i], *seconds, where, settings.timeline, error))
                    return std::nullopt;

            if (assignments == 0)
            {
                error = where + " needs at least one NAME=VALUE";
                return std::nullopt;
            }
        }
        else if (name == "automation")
        {
            if (! readAutomationFile (juce::File::getCurrentWorkingDirectory().getChildFile (value), settings.timeline, error))
                return std::nullopt;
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

    // Harmony in key needs a key and at least one voice that follows it.
    const bool harmonyInTimeline = std::any_of (settings.timeline.begin(), settings.timeline.end(),
                                                [] (const ParameterChange& c) { return isHarmonySetting (c.id); });
    if (settings.harmony.count ("key") == 0 && (! settings.harmony.empty() || harmonyInTimeline || settings.notesFile != juce::File()))
    {
        error = "--scale, --low, --high, --notes and key, scale, low and high in the timeline need --key";
        return std::nullopt;
    }
    const bool intervalSet = settings.parameters.count (loIntervalID) != 0 || settings.parameters.count (hiIntervalID) != 0
                          || std::any_of (settings.timeline.begin(), settings.timeline.end(),
                                          [] (const ParameterChange& c) { return isIntervalParameter (c.id); });
    if (settings.harmony.count ("key") != 0 && intervalSet)
    {
        error = "with --key the voices follow the key: use --low and --high instead of intervals";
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
    if (settings.notesFile != juce::File() && (settings.notesFile == settings.input || settings.notesFile == settings.output))
    {
        error = "the notes file must not be the input or the output";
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

    // Harmony in key is Harlox Key's job; everything else Harlox's.
    const bool inKey = settings.harmony.count ("key") != 0;
    std::unique_ptr<juce::AudioProcessor> owned;
    juce::AudioProcessorValueTreeState* state = nullptr;
    KeyVoices const* keyVoices = nullptr;
    std::function<int()> parameterDelay;
    if (inKey)
    {
        auto key = std::make_unique<ZuHarloxKeyAudioProcessor>();
        state = &key->apvts;
        keyVoices = &key->getVoices();
        parameterDelay = [p = key.get()] { return p->getParameterDelaySamples(); };
        owned = std::move (key);
    }
    else
    {
        auto harlox = std::make_unique<ZuHarloxAudioProcessor>();
        state = &harlox->apvts;
        parameterDelay = [p = harlox.get()] { return p->getParameterDelaySamples(); };
        owned = std::move (harlox);
    }
    auto& processor = *owned;

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);

    for (const auto& [id, text] : settings.parameters)
        setParameterText (*state, id, text);
    for (const auto& [id, text] : settings.harmony)
    {
        const auto change = keyParameter ({ 0.0, id, text });
        setParameterText (*state, change.id, change.text);
    }

    const auto rate = reader->sampleRate;
    const auto inputSeconds = (double) reader->lengthInSamples / rate;
    const auto unsupportedRate = "a sample rate of " + juce::String (rate) + " Hz is not supported ("
                               + (inKey ? "8000 ... 192000 Hz)" : "8000 ... 384000 Hz)");
    if (! (rate >= 8000.0 && rate <= (inKey ? 192000.0 : 384000.0)))
        return unsupportedRate;

    std::vector<ParameterChange> timeline;
    for (const auto& change : settings.timeline)
    {
        if (change.seconds >= inputSeconds)
            return "the change at " + juce::String (change.seconds) + " s comes after the end of the input ("
                 + juce::String (inputSeconds, 3) + " s)";
        timeline.push_back (keyParameter (change));
    }

    // Changes at the very start are the settings the render starts from.
    for (const auto& change : timeline)
        if (change.seconds == 0.0)
            setParameterText (*state, change.id, change.text);

    // Rendered the way a host bounces offline: changes are built while the render waits.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (rate, settings.blockSize);
    processor.prepareToPlay (rate, settings.blockSize);
    const auto latency = processor.getLatencySamples();
    if (latency <= 0)
        return unsupportedRate;

    // The changes in the order of time, each set where it takes effect with the input sample it names:
    // the output runs one latency behind the input, and a change takes effect a fixed delay after it is set.
    const auto changeOffset = latency - parameterDelay();
    std::vector<std::pair<juce::int64, const ParameterChange*>> changes;
    for (const auto& change : timeline)
        if (change.seconds > 0.0)
            changes.push_back ({ (juce::int64) std::llround (change.seconds * rate) + changeOffset, &change });
    std::stable_sort (changes.begin(), changes.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    size_t nextChange = 0;

    const auto inputLength = (juce::int64) reader->lengthInSamples;
    const auto outputLength = settings.keepLatency ? inputLength + latency : inputLength;
    const auto processedLength = inputLength + latency; // the tail is flushed with silence
    const auto skip = settings.keepLatency ? 0 : latency;

    std::vector<HeardNote> heardNotes;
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
        HeardNotes heard;
        bool ok = true;

        for (juce::int64 pos = 0; pos < processedLength && ok;)
        {
            for (; nextChange < changes.size() && changes[nextChange].first <= pos; ++nextChange)
                setParameterText (*state, changes[nextChange].second->id, changes[nextChange].second->text);

            auto end = std::min (pos + settings.blockSize, processedLength);
            if (nextChange < changes.size())
                end = std::min (end, changes[nextChange].first);
            const auto n = (int) (end - pos);
            block.setSize (channels, n, false, false, true);
            block.clear();
            const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, inputLength - pos);
            if (available > 0)
                reader->read (&block, 0, available, pos, true, channels > 1);

            processor.processBlock (block, midi);
            if (keyVoices != nullptr)
                heard.collect (*keyVoices);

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
        heardNotes = heard.notes (rate);
    }

    if (! tempFile.moveFileTo (settings.output))
    {
        tempFile.deleteFile();
        return "cannot replace " + settings.output.getFullPathName();
    }
    if (settings.notesFile != juce::File() && ! writeNotes (settings.notesFile, heardNotes))
        return "cannot write the notes to " + settings.notesFile.getFullPathName();

    summary.numChannels = channels;
    summary.sampleRate = rate;
    summary.inputSamples = inputLength;
    summary.outputSamples = outputLength;
    summary.latencySamples = latency;
    return {};
}
