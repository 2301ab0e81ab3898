/*
 * Turns the words of a command line into the settings for one render, or into an error text. The
 * words are first sorted into files, options, timed changes and raw setting texts, because the
 * option that selects the product may come last. Only then is the product chosen, each assignment
 * checked against its parameters and put on the timeline, and the file paths settled, since some
 * of their checks depend on the product. The first step that fails fills the error and ends the
 * parse. The usage text reads the same product specs, so its parameter lists follow them.
 */
#include "CommandLine.h"

#include "HarloxParameters.h"
#include "KeyParameters.h"
#include "VoiceMix.h"

#include <array>
#include <cmath>

namespace
{
// The order counts: the usage text lists products this way, and the first match wins when one is
// chosen. A pointer from here ends up in the render settings, so the specs must outlive the parse.
std::array<const ProductSpec*, 2> products()
{
    return { &harloxSpec(), &keySpec() };
}

// A parameter's value text as written, with where it came from for the error messages.
struct Assignment
{
    // Time in the input; 0.0 for a plain option, which makes it a starting value.
    double seconds;
    juce::String name, text, where;
};

// Takes digits only, so a sign, a space or a decimal point is refused. Nine digits at most keep
// the result at or below 999999999, which fits a 32-bit int, so the conversion cannot overflow.
std::optional<int> wholeNumber (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    return text.getIntValue();
}

std::optional<double> parseTime (const juce::String& text, const juce::String& where, juce::String& error)
{
    // Kept in a local because end points into its buffer and is compared with it below.
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const auto seconds = std::strtod (utf8.c_str(), &end);
    // The number must use up the whole text: "1.5" passes, while "1.5s" stops at the "s" and is
    // refused. Empty text needs its own test, as end then equals both start and finish. The finite
    // test turns away "inf" and "nan", which strtod accepts.
    if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (seconds) || seconds < 0.0)
    {
        error = "\"" + text + "\" is not a time in seconds from 0 on (" + where + ")";
        return std::nullopt;
    }
    return seconds;
}

// "NAME=VALUE", as --at takes it.
Assignment splitAssignment (const juce::String& word, double seconds, const juce::String& where)
{
    // Splits at the first "=", so any further one stays in the value: "a=b=c" gives the name "a"
    // and the value "b=c".
    const auto name = word.upToFirstOccurrenceOf ("=", false, false);
    return { seconds, name, word.fromFirstOccurrenceOf ("=", false, false), where + " " + name };
}

// Lines of "time parameter value"; blank lines and lines starting with # are skipped.
bool readAutomationFile (const juce::File& file, std::vector<Assignment>& assignments, juce::String& error)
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

        // Counts from 1 and includes skipped lines, so the number matches what a text editor
        // shows.
        const auto where = file.getFileName() + " line " + juce::String (i + 1);
        auto words = juce::StringArray::fromTokens (line, " \t", "");
        // Two separators in a row leave an empty token between them, which would spoil the count
        // of three below.
        words.removeEmptyStrings();
        if (words.size() != 3)
        {
            error = where + ": expected a time, a parameter and a value";
            return false;
        }

        const auto seconds = parseTime (words[0], where, error);
        if (! seconds)
            return false;
        // Appends, so several automation files and --at options add up in the order they are
        // given.
        assignments.push_back ({ *seconds, words[1], words[2], where + " " + words[1] });
    }
    return true;
}

juce::String parameterList (const ProductSpec& product)
{
    juce::StringArray names;
    for (const auto& parameter : product.parameters)
        names.add (*parameter.id);
    return names.joinIntoString (" ");
}

// The product given by its selecting parameter among the options; the one without such a parameter otherwise.
const ProductSpec& chooseProduct (const std::vector<Assignment>& options)
{
    // Looks at the options only, not at timed changes: a selecting parameter given just through
    // --at does not switch the product.
    for (const auto* product : products())
        if (product->selectedBy != nullptr)
            for (const auto& option : options)
                if (option.name == *product->selectedBy)
                    return *product;
    for (const auto* product : products())
        if (product->selectedBy == nullptr)
            return *product;
    // Reached only if every product had a selecting parameter; release builds then fall back to
    // the first one.
    jassertfalse;
    return *products()[0];
}

// The product's parameter a name stands for, with its value checked against the parameter's texts and range.
std::optional<ParameterChange> resolve (const ProductSpec& product, const Assignment& assignment, juce::String& error)
{
    const auto* parameter = product.find (assignment.name);
    if (parameter == nullptr)
    {
        // Before calling the name unknown, looks for it in the other products, so the message can
        // say which option would select the right one. A product without a selecting parameter has
        // no such option to offer.
        for (const auto* other : products())
            if (other != &product && other->find (assignment.name) != nullptr && other->selectedBy != nullptr)
            {
                error = assignment.name + " (" + assignment.where + ") is a parameter of " + other->name + ": it needs --"
                      + *other->selectedBy;
                return std::nullopt;
            }
        error = "unknown parameter \"" + assignment.name + "\" (" + assignment.where + "); the parameters of "
              + product.name + " are " + parameterList (product);
        return std::nullopt;
    }

    const auto value = parameter->valueForText (assignment.text);
    if (! value)
    {
        if (parameter->kind == ParameterSpec::Kind::choice)
            error = "unknown value \"" + assignment.text + "\" for " + assignment.where
                  + "; use one of: " + parameter->choices.joinIntoString (" ");
        else
            error = "\"" + assignment.text + "\" is not a number (" + assignment.where + ")";
        return std::nullopt;
    }
    // Both ends of the range are allowed.
    if (*value < parameter->min || *value > parameter->max)
    {
        error = assignment.where + " takes a value from " + juce::String (parameter->min) + " to "
              + juce::String (parameter->max) + " (got " + assignment.text.trim() + ")";
        return std::nullopt;
    }
    // Points at the spec's own parameter instead of copying it.
    return ParameterChange { assignment.seconds, parameter, *value };
}

// What the command line says, before its parameters are known to belong to a product.
struct Words
{
    juce::StringArray files;
    // Kept apart because only the options take part in choosing the product.
    std::vector<Assignment> options, changes;
    // Raw texts, where empty means not given; a repeated option overwrites the earlier text.
    juce::String notes, midi, blockSize, bitDepth;
    bool keepLatency = false;
};

// Branches that take values move the index on themselves, so the loop only ever stops at an option
// or a file name, and files may stand anywhere between the options.
bool readWords (const juce::StringArray& args, Words& words, juce::String& error)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (! arg.startsWith ("--"))
        {
            words.files.add (arg);
            continue;
        }

        const auto name = arg.substring (2);
        // Handled before the check for a following word, as this option takes no value.
        if (name == "keep-latency")
        {
            words.keepLatency = true;
            continue;
        }
        if (i + 1 >= args.size())
        {
            error = arg + " needs a value";
            return false;
        }
        // The next word is taken as the value whatever it looks like, so "--loVol -6" works.
        const auto value = args[++i];

        if (name == "notes")
            words.notes = value;
        else if (name == "midi")
            words.midi = value;
        else if (name == "block-size")
            words.blockSize = value;
        else if (name == "bit-depth")
            words.bitDepth = value;
        else if (name == "automation")
        {
            if (! readAutomationFile (juce::File::getCurrentWorkingDirectory().getChildFile (value), words.changes, error))
                return false;
        }
        else if (name == "at")
        {
            const auto seconds = parseTime (value, "--at", error);
            if (! seconds)
                return false;

            const auto where = "--at " + value;
            int count = 0;
            // Takes words until one starts with "--" or has no "=". In "--at 1.5 hiInterval=M3
            // loVol=-6 in.wav" it takes two changes, both at 1.5 s, and leaves in.wav to the outer
            // loop as a file.
            for (; i + 1 < args.size() && ! args[i + 1].startsWith ("--") && args[i + 1].contains ("="); ++count)
                words.changes.push_back (splitAssignment (args[++i], *seconds, where));
            if (count == 0)
            {
                error = where + " needs at least one NAME=VALUE";
                return false;
            }
        }
        else if (const auto all = products();
                 std::any_of (all.begin(), all.end(), [&] (const ProductSpec* p) { return p->find (name) != nullptr; }))
            words.options.push_back ({ 0.0, name, value, arg });
        else
        {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

// Needs no product, so it can run before one is chosen. Settings not given keep the values
// RenderSettings starts with.
bool readRenderSettings (const Words& words, RenderSettings& settings, juce::String& error)
{
    if (words.blockSize.isNotEmpty())
    {
        const auto size = wholeNumber (words.blockSize);
        if (! size || *size < 1 || *size > VoiceMix::maxHostBlockSize)
        {
            error = "--block-size takes a whole number from 1 to " + juce::String (VoiceMix::maxHostBlockSize);
            return false;
        }
        settings.blockSize = *size;
    }
    if (words.bitDepth.isNotEmpty())
    {
        const auto depth = wholeNumber (words.bitDepth);
        if (! depth || (*depth != 16 && *depth != 24 && *depth != 32))
        {
            error = "--bit-depth takes 16, 24 or 32";
            return false;
        }
        settings.bitDepth = *depth;
    }
    settings.keepLatency = words.keepLatency;
    return true;
}

// Expects settings.product to be set already, since the --notes and --midi checks read it.
bool readFiles (const Words& words, RenderSettings& settings, juce::String& error)
{
    if (words.files.size() != 2)
    {
        error = "expected an input and an output file";
        return false;
    }

    // Relative paths start from the working directory; absolute ones are taken as they are.
    const auto here = juce::File::getCurrentWorkingDirectory();
    settings.input = here.getChildFile (words.files[0]);
    settings.output = here.getChildFile (words.files[1]);
    // Comparing paths alone would miss an output that is a symbolic link to the input, so the link
    // targets are compared too once the output exists. The render ends by moving its result onto
    // the output path.
    if (settings.input == settings.output
        || (settings.output.exists() && settings.input.getLinkedTarget() == settings.output.getLinkedTarget()))
    {
        error = "the output must not be the input file";
        return false;
    }

    if (words.notes.isNotEmpty())
    {
        // The notes heard are those a product that follows the sung notes takes.
        if (settings.product->selectedBy == nullptr)
        {
            for (const auto* product : products())
                if (product->selectedBy != nullptr)
                    error = "--notes lists the notes " + juce::String (product->name) + " hears: it needs --" + *product->selectedBy;
            return false;
        }
        settings.notesFile = here.getChildFile (words.notes);
        // The notes are written after the audio is in place and would replace it if they shared
        // its path.
        if (settings.notesFile == settings.input || settings.notesFile == settings.output)
        {
            error = "the notes file must not be the input or the output";
            return false;
        }
    }
    if (words.midi.isNotEmpty())
    {
        if (! settings.product->takesMidi)
        {
            for (const auto* product : products())
                if (product->takesMidi && product->selectedBy != nullptr)
                    error = "--midi steers " + juce::String (product->name) + ": it needs --" + *product->selectedBy;
            return false;
        }
        // Without --midi this stays an empty File, which the render takes as no MIDI.
        settings.midiFile = here.getChildFile (words.midi);
        if (! settings.midiFile.existsAsFile())
        {
            error = "cannot find " + settings.midiFile.getFullPathName();
            return false;
        }
    }
    return true;
}
} // namespace

std::optional<RenderSettings> parseRenderArguments (const juce::StringArray& args, juce::String& error)
{
    Words words;
    RenderSettings settings;
    if (! readWords (args, words, error) || ! readRenderSettings (words, settings, error))
        return std::nullopt;

    settings.product = &chooseProduct (words.options);
    // Options go in before timed changes, and for equal times the render applies the timeline in
    // this order, so the later entry wins: "--loVol -6 --at 0 loVol=-3" starts at -3.
    for (const auto* assignments : { &words.options, &words.changes })
        for (const auto& assignment : *assignments)
        {
            const auto change = resolve (*settings.product, assignment, error);
            if (! change)
                return std::nullopt;
            settings.timeline.push_back (*change);
        }

    if (! readFiles (words, settings, error))
        return std::nullopt;
    return settings;
}

juce::String renderUsage()
{
    juce::String text = "usage: harlox-render [options] <input> <output.wav>\n"
                        "Runs an audio file (WAV, AIFF, FLAC, Ogg Vorbis; mono or stereo) through a product's processor.\n";
    for (const auto* product : products())
    {
        text << "\n" << product->name << (product->selectedBy != nullptr ? ", with --" + *product->selectedBy : juce::String())
             << " (sample rates " << (int) product->minSampleRate << " ... " << (int) product->maxSampleRate << " Hz):\n";
        for (const auto& parameter : product->parameters)
        {
            auto option = "--" + *parameter.id + (parameter.option != nullptr ? juce::String (", --") + parameter.option : "") + " VALUE";
            // Padding to 26 lines up the descriptions; a longer option is not cut but pushes its
            // description to the right.
            text << "  " << option.paddedRight (' ', 26) << " " << parameter.name << ": " << parameter.describeValues() << "\n";
        }
        if (product->selectedBy != nullptr)
            text << "  " << juce::String ("--notes FILE").paddedRight (' ', 26)
                 << " write the notes heard, with their times and the voices' intervals\n";
        if (product->takesMidi)
            text << "  " << juce::String ("--midi FILE").paddedRight (' ', 26)
                 << " play a Standard MIDI File with the input (Harmony: MIDI Notes or MIDI Chord)\n";
    }
    // The defaults named here are plain text, so they must be changed together with the starting
    // values in RenderSettings; the largest block size comes from the constant that the parser
    // checks against.
    text << "\n"
            "  --at SECONDS NAME=VALUE [NAME=VALUE ...]\n"
            "                       change parameters at a time of the input, e.g. --at 1.5 hiInterval=M3 loVol=-6\n"
            "  --automation FILE    changes from a text file, one \"SECONDS NAME VALUE\" a line (# starts a comment)\n"
            "Times are of the input; a change takes effect at that very sample (the block is split there).\n"
            "  --block-size N       processing block, 1 ... " << VoiceMix::maxHostBlockSize << " (default 512)\n"
            "  --bit-depth N        16, 24 or 32 (float, the default)\n"
            "  --keep-latency       keep the plug-in's delay instead of aligning the output with the input\n"
            "  --version            print the version\n";
    return text;
}
