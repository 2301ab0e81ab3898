#include "RenderJob.h"

#include "HarloxParameters.h"
#include "KeyProcessor.h"

#include <array>
#include <map>
#include <optional>

namespace
{
const char* const kNoteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

juce::String noteName (int midiNote)
{
    // Note 60 gives index 0 and octave 60 / 12 - 1 = 4, so "C4"; 69 gives "A4". Adding 12 before
    // the second remainder keeps the index within the table for negative numbers.
    return kNoteNames[((midiNote % 12) + 12) % 12] + juce::String (midiNote / 12 - 1);
}

struct HeardNote
{
    double seconds;
    int midiNote;
    std::array<std::optional<int>, KeyVoices::numVoices> shifts; // each voice's semitones from the note; none where off or unknown
};

// What Harlox Key's voices took, collected block by block: a line for each new note, with the
// intervals of the voices from it.
class HeardNotes
{
public:
    // Has to be called after each processed block. What a voice took is entered once, when its
    // landing differs from the last one seen for that voice; a negative landing is passed over.
    void collect (const KeyVoices& voices)
    {
        for (int v = 0; v < KeyVoices::numVoices; ++v)
        {
            const auto& taken = voices.getTaken (v);
            if (taken.landing < 0 || taken.landing == lastLanding[(size_t) v])
                continue;
            lastLanding[(size_t) v] = taken.landing;
            // Voices with the same landing share one entry, which is how both intervals end up on
            // one line.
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
            std::array<std::optional<int>, KeyVoices::numVoices> shifts;
            for (size_t v = 0; v < shifts.size(); ++v)
                if (entry.voiceNotes[v] >= 0)
                    shifts[v] = entry.voiceNotes[v] - entry.sung;
            heard.push_back ({ juce::jmax (0.0, (double) landing / rate), entry.sung, shifts });
        }
        return heard;
    }

private:
    struct Entry
    {
        int sung = -1;
        bool newNote = false;
        std::array<int, KeyVoices::numVoices> voiceNotes { -1, -1, -1, -1 };
    };
    std::map<std::int64_t, Entry> byLanding;
    std::array<std::int64_t, KeyVoices::numVoices> lastLanding { -1, -1, -1, -1 };
};

// "seconds note low high" a line, the intervals by their short names ("-": the voice keeps its own),
// and where a third or fourth voice sings, its interval with its direction ("+M3", "-m6", "P1" for
// the note itself, "off").
bool writeNotes (const juce::File& file, const std::vector<HeardNote>& heard)
{
    size_t columns = 2;
    for (const auto& note : heard)
        for (size_t v = columns; v < note.shifts.size(); ++v)
            if (note.shifts[v].has_value())
                columns = v + 1;

    juce::String text = "# seconds note low high";
    for (size_t v = 2; v < columns; ++v)
        text << " voice" << juce::String ((int) v + 1);
    text << "\n";
    for (const auto& note : heard)
    {
        text << juce::String (note.seconds, 3) << " " << noteName (note.midiNote);
        for (size_t v = 0; v < columns; ++v)
        {
            const auto& shift = note.shifts[v];
            if (v < 2)
                text << " " << (! shift || *shift == 0 ? juce::String ("-") : juce::String (kIntervals[std::abs (*shift) - 1]));
            else if (! shift)
                text << " off";
            else
                text << " " << (*shift == 0 ? juce::String ("P1") : (*shift > 0 ? "+" : "-") + juce::String (kIntervals[std::abs (*shift) - 1]));
        }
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

// The host call expects a value from 0 to 1, so the parameter's own range converts it first. The
// ID must exist in the processor's state, as the result is used directly.
void setParameter (juce::AudioProcessorValueTreeState& state, const ParameterChange& change)
{
    auto* parameter = state.getParameter (*change.parameter->id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (change.value));
}

// The changes after the start in the order of time, each at the processed sample where it is set
// so that it takes effect with the input sample it names: the output runs one latency behind the
// input, and a change takes effect a fixed delay after it is set.
std::vector<std::pair<juce::int64, const ParameterChange*>> schedule (const std::vector<ParameterChange>& timeline,
                                                                      double rate, int changeOffset)
{
    // Holds pointers into timeline, which must outlive the result and stay unchanged.
    std::vector<std::pair<juce::int64, const ParameterChange*>> changes;
    // Changes at 0 are left out because prepareProcessor has already set them. With a rate of
    // 48000, a latency of 2048 and a parameter delay of 512, a change at 1.5 s lands on 72000 +
    // 1536 = 73536.
    for (const auto& change : timeline)
        if (change.seconds > 0.0)
            changes.push_back ({ (juce::int64) std::llround (change.seconds * rate) + changeOffset, &change });
    // The stable sort keeps changes on the same sample in the order given, so the last one wins.
    std::stable_sort (changes.begin(), changes.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    return changes;
}

// The processor with the layout of the file's channels, the settings the render starts from, and
// prepared the way a host bounces offline (changes are built while the render waits).
juce::String prepareProcessor (ZuProcessorBase& processor, const RenderSettings& settings, int channels, double rate)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);

    // Set before prepareToPlay, so the processor is prepared with its starting values. They are
    // applied in the order given, a later one replacing an earlier one.
    for (const auto& change : settings.timeline)
        if (change.seconds == 0.0)
            setParameter (processor.apvts, change);

    const auto& product = *settings.product;
    const auto unsupportedRate = "a sample rate of " + juce::String (rate) + " Hz is not supported ("
                               + juce::String ((int) product.minSampleRate) + " ... "
                               + juce::String ((int) product.maxSampleRate) + " Hz)";
    // Written as a negated range so that a rate that is not a number is refused too.
    if (! (rate >= product.minSampleRate && rate <= product.maxSampleRate))
        return unsupportedRate;

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (rate, settings.blockSize);
    processor.prepareToPlay (rate, settings.blockSize);
    // The latency is read after prepareToPlay. A processor that reports none here is treated as
    // not supporting the rate.
    return processor.getLatencySamples() > 0 ? juce::String() : unsupportedRate;
}

// Every track of a Standard MIDI File in one list, each event at the input sample its time falls on
// (the file's tempo map read); empty when no file is set.
juce::String readMidi (const juce::File& file, double rate, juce::MidiBuffer& track)
{
    if (file == juce::File())
        return {};
    juce::FileInputStream stream (file);
    juce::MidiFile midi;
    if (! stream.openedOk() || ! midi.readFrom (stream) || midi.getTimeFormat() == 0)
        return "cannot read " + file.getFullPathName() + " as a Standard MIDI File";

    midi.convertTimestampTicksToSeconds();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (! event->message.isMetaEvent() && event->message.getTimeStamp() >= 0.0)
                track.addEvent (event->message, (int) std::llround (event->message.getTimeStamp() * rate));
    return {};
}

// Runs the whole input through the processor, the changes at their samples and the MIDI with the
// input it comes with, into the writer.
bool renderBlocks (ZuProcessorBase& processor, const RenderSettings& settings, juce::AudioFormatReader& reader,
                   juce::AudioFormatWriter& writer, const juce::MidiBuffer& track, HeardNotes& heard,
                   const std::function<void (double)>& progress)
{
    const auto channels = (int) reader.numChannels;
    const auto latency = processor.getLatencySamples();
    const auto changes = schedule (settings.timeline, reader.sampleRate, latency - processor.getParameterDelaySamples());
    const auto* keyProcessor = dynamic_cast<const ZuHarloxKeyAudioProcessor*> (&processor);

    const auto inputLength = reader.lengthInSamples;
    const auto outputLength = settings.keepLatency ? inputLength + latency : inputLength;
    const auto processedLength = inputLength + latency; // the tail is flushed with silence
    const auto skip = settings.keepLatency ? 0 : latency;

    juce::AudioBuffer<float> block (channels, settings.blockSize);
    juce::MidiBuffer midi;
    size_t nextChange = 0;

    for (juce::int64 pos = 0; pos < processedLength;)
    {
        for (; nextChange < changes.size() && changes[nextChange].first <= pos; ++nextChange)
            setParameter (processor.apvts, *changes[nextChange].second);

        auto end = std::min (pos + settings.blockSize, processedLength);
        if (nextChange < changes.size())
            end = std::min (end, changes[nextChange].first);
        const auto n = (int) (end - pos);
        block.setSize (channels, n, false, false, true);
        block.clear();
        const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, inputLength - pos);
        if (available > 0)
            reader.read (&block, 0, available, pos, true, channels > 1);
        midi.clear();
        midi.addEvents (track, (int) pos, n, (int) -pos);

        processor.processBlock (block, midi);
        if (keyProcessor != nullptr)
            heard.collect (keyProcessor->getVoices());

        // Output sample k of the file is processed sample k + skip.
        const auto first = juce::jmax ((juce::int64) 0, skip - pos);
        const auto last = juce::jmin ((juce::int64) n, skip + outputLength - pos);
        if (last > first && ! writer.writeFromAudioSampleBuffer (block, (int) first, (int) (last - first)))
            return false;

        pos += n;
        if (progress)
            progress ((double) pos / (double) processedLength);
    }
    return true;
}
} // namespace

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

    const auto rate = reader->sampleRate;
    const auto inputSeconds = (double) reader->lengthInSamples / rate;
    for (const auto& change : settings.timeline)
        if (change.seconds >= inputSeconds)
            return "the change at " + juce::String (change.seconds) + " s comes after the end of the input ("
                 + juce::String (inputSeconds, 3) + " s)";

    juce::MidiBuffer track;
    if (const auto error = readMidi (settings.midiFile, rate, track); error.isNotEmpty())
        return error;

    const auto processor = settings.product->createProcessor();
    if (const auto error = prepareProcessor (*processor, settings, channels, rate); error.isNotEmpty())
        return error;

    HeardNotes heard;
    const auto tempFile = settings.output.getSiblingFile ("." + settings.output.getFileName() + ".partial");
    tempFile.deleteFile();
    {
        auto stream = std::make_unique<juce::FileOutputStream> (tempFile);
        if (! stream->openedOk())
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

        if (! renderBlocks (*processor, settings, *reader, *writer, track, heard, progress))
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
    if (settings.notesFile != juce::File() && ! writeNotes (settings.notesFile, heard.notes (rate)))
        return "cannot write the notes to " + settings.notesFile.getFullPathName();

    summary.numChannels = channels;
    summary.sampleRate = rate;
    summary.inputSamples = reader->lengthInSamples;
    summary.outputSamples = settings.keepLatency ? reader->lengthInSamples + processor->getLatencySamples()
                                                 : reader->lengthInSamples;
    summary.latencySamples = processor->getLatencySamples();
    return {};
}
