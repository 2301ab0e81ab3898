/*
 * Checks the binary block in which a processor saves its parameters, and how it loads such blocks,
 * including damaged and older ones. The helpers build a block by hand as two integers, XML text
 * and an optional closing zero, and pass it through the processor's own save and load calls. Tests
 * judge a load by reading parameters back or by saving again and comparing bytes, so a saved block
 * serves as a snapshot of the state. The later tests load stored files from disk, and set
 * parameters beforehand where a load has to reset them.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
// 285 characters on a single line. The byte-for-byte test compares the saved text with this, so
// the order of the parameters and the way numbers are written ("6.0", not "6") count as part of
// the format.
const char* const kDefaultText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS><PARAM id=\"hiInterval\" value=\"6.0\"/>"
    "<PARAM id=\"hiVol\" value=\"0.0\"/><PARAM id=\"input\" value=\"0.0\"/><PARAM id=\"loInterval\" value=\"11.0\"/>"
    "<PARAM id=\"loVol\" value=\"0.0\"/><PARAM id=\"mix\" value=\"100.0\"/><PARAM id=\"output\" value=\"0.0\"/></PARAMS>";

// Written as a little-endian integer, so the bytes in the block run 56 43 32 21.
constexpr juce::uint32 kMagic = 0x21324356;

// The length is passed separately from the text so that a test can declare one that doesn't match:
// zero, negative, or far more than is there.
juce::MemoryBlock block (juce::uint32 magic, juce::int32 length, const std::string& text, bool terminate = true)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt (length);
    out.write (text.data(), text.size());
    // The closing zero is not counted in the length field.
    if (terminate)
        out.writeByte (0);
    return out.getMemoryBlock();
}

// A block whose header is right, so that only its text decides whether it loads.
juce::MemoryBlock xmlBlock (const std::string& text)
{
    return block (kMagic, (juce::int32) text.size(), text);
}

std::string repeated (const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// Loads as a host would, from a raw pointer and a byte count.
void restore (ZuHarloxAudioProcessor& processor, const juce::MemoryBlock& data)
{
    processor.setStateInformation (data.getData(), (int) data.getSize());
}

// Starts from an empty block, so two results are equal exactly when the saved bytes are.
juce::MemoryBlock save (ZuHarloxAudioProcessor& processor)
{
    juce::MemoryBlock data;
    processor.getStateInformation (data);
    return data;
}

// In the parameter's own units (dB, percent, interval index) rather than the 0 to 1 a host uses.
float value (ZuHarloxAudioProcessor& processor, const juce::String& id)
{
    return parameterValue (processor.apvts, id);
}

void setValue (ZuHarloxAudioProcessor& processor, const juce::String& id, float realValue)
{
    setParameter (processor.apvts, id, realValue);
}

// The order matters: MissingParametersReturnToDefaults lists its expected values in this same
// sequence, low voice, high voice, then input, mix and output.
std::vector<float> allValues (ZuHarloxAudioProcessor& processor)
{
    std::vector<float> values;
    for (const auto* id : { &loIntervalID, &loVolID, &hiIntervalID, &hiVolID, &inputID, &mixID, &outputID })
        values.push_back (value (processor, *id));
    return values;
}
} // namespace

TEST (State, DefaultBlockByteForByte)
{
    ZuHarloxAudioProcessor processor;
    const auto data = save (processor);
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());

    // 8 header bytes, 285 of text and 1 closing zero make 294. It asserts because the checks below
    // read up to byte 293.
    ASSERT_EQ (data.getSize(), 294u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length covers the text alone, 285, without the zero at byte 293.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), 285u);
    EXPECT_EQ (bytes[293], 0);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes + 8), 285), kDefaultText);
}

TEST (State, SavingReplacesTheDestinationInsteadOfAppending)
{
    ZuHarloxAudioProcessor processor;
    // The 14 bytes already there must be gone afterwards; appending would give 308 bytes instead
    // of 294.
    juce::MemoryBlock data ("leftover bytes", 14);
    processor.getStateInformation (data);
    EXPECT_EQ (data, save (processor));
}

// Each of the seven values set here differs from its default, so a parameter that was not carried
// over would show up in the target.
TEST (State, RoundTripIntoAFreshInstanceReproducesEveryValue)
{
    ZuHarloxAudioProcessor source;
    setValue (source, loIntervalID, 2.0f);
    setValue (source, loVolID, -12.34f);
    setValue (source, hiIntervalID, 10.0f);
    setValue (source, hiVolID, 5.5f);
    setValue (source, inputID, -7.25f);
    setValue (source, mixID, 33.33f);
    setValue (source, outputID, 11.0f);

    ZuHarloxAudioProcessor target;
    restore (target, save (source));
    // Compared exactly, not within a tolerance: fractions such as -12.34 and 33.33 must survive
    // being written as text and read back.
    EXPECT_EQ (allValues (target), allValues (source));
    EXPECT_EQ (save (target), save (source));

    // The same for an instance nobody has touched.
    ZuHarloxAudioProcessor fresh, another;
    restore (another, save (fresh));
    EXPECT_EQ (save (another), save (fresh));
}

TEST (State, UnusableBlocksLeaveTheStateUnchanged)
{
    const std::string valid = "<PARAMS><PARAM id=\"mix\" value=\"10.0\"/></PARAMS>";
    // The "eight bytes" case cuts this one off right after its header, leaving a correct magic and
    // length with no text.
    const auto goodBlock = xmlBlock (valid);

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };
    // Where the text itself is sound, loading it would move mix from 100 to 10, so a block
    // accepted by mistake is noticed. Strings with a zero or broken bytes are given an explicit
    // size, since a plain literal would end at its first zero. The last case declares 45 bytes: 27
    // from the literal and 18 more of 0xdd, which opens a two-byte sequence that the next 0xdd
    // cannot complete.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (goodBlock.getData(), 8) },
        { "wrong magic", block (0x21324357, (juce::int32) valid.size(), valid) },
        { "zero length", block (kMagic, 0, valid) },
        { "negative length", block (kMagic, -5, valid) },
        { "malformed xml", xmlBlock ("<PARAMS><PARAM id=\"mix\" value=\"10.0\"></PARAMS>") },
        { "not xml", xmlBlock ("hello") },
        { "repeated attribute", xmlBlock ("<PARAMS><PARAM id=\"hiVol\" value=\"0.0\" value=\"11.0\"/></PARAMS>") },
        { "value repeated as binary", xmlBlock ("<PARAMS><PARAM id=\"hiVol\" base64:value=\"3.AAAA\" value=\"11.0\"/></PARAMS>") },
        // JUCE's parser would loop forever on these...
        { "processing instruction before text", xmlBlock ("<PARAMS><PARAM id=\"mix\" value=\"10.0\"/><?pi?>text</PARAMS>") },
        { "processing instruction after a comment", xmlBlock ("<PARAMS><!-- c --><?pi?>x</PARAMS>") },
        // ...overflow the stack expanding an entity...
        { "recursive entity in text", xmlBlock ("<!DOCTYPE r [<!ENTITY a \"&xa;\">]><PARAMS>&a;</PARAMS>") },
        { "recursive entity in attribute", xmlBlock ("<!DOCTYPE r [<!ENTITY a \"&xa;\">]><PARAMS x=\"&a;\"/>") },
        // ...recurse until the stack overflows...
        { "nested 10000 deep", xmlBlock ("<PARAMS>" + repeated ("<a>", 10000) + repeated ("</a>", 10000) + "</PARAMS>") },
        // ...or read past the end of the text.
        { "text ending in a character reference", xmlBlock ("<PARAMS><PARAM id=\"mix\" value=\"10.0\"/>&#x") },
        { "attribute ending in a character reference", xmlBlock ("<PARAMS><PARAM id=\"mix\" value=\"10.0\"/><A b=\"&#x4") },
        { "entity parsed as elements", xmlBlock ("<PARAMS><PARAM id=\"mix\" value=\"10.0\"/>&<b>&#x;</PARAMS>") },
        // The value tree would allocate what these ask for.
        { "binary attribute of 2 GB", xmlBlock ("<PARAMS base64:x=\"2000000000.A\"/>") },
        { "binary attribute of negative size", xmlBlock ("<PARAMS base64:x=\"-1.A\"/>") },
        { "text starting with zero", block (kMagic, 4, std::string ("\0abc", 4)) },
        // Ends inside multi-byte sequences: JUCE's parser would read past the end of the text.
        { "invalid utf-8", block (kMagic, 45, std::string ("<PARAOS>G\xb9\xb8GGGG id=\"mi\xe1\xdd\xdd\xdd\xdd", 27) + std::string (18, '\xdd')) },
    };

    // A new processor for each case, so that one block's effect cannot hide or cause another's.
    for (const auto& c : cases)
    {
        ZuHarloxAudioProcessor processor;
        // Values away from the defaults of 0 and 6: a load that fails halfway and leaves the
        // defaults behind would also count as a change.
        setValue (processor, inputID, 5.0f);
        setValue (processor, hiIntervalID, 2.0f);
        const auto before = save (processor);

        restore (processor, c.data);
        EXPECT_EQ (save (processor), before) << c.name;
    }

    ZuHarloxAudioProcessor processor, fresh;
    // A null pointer comes with a size that looks usable, so the size alone must not decide
    // whether the data is read.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (save (processor), save (fresh));
}

TEST (State, LengthPastTheDataIsLimitedToTheBytesPresent)
{
    const std::string text = "<PARAMS><PARAM id=\"mix\" value=\"42.0\"/></PARAMS>";
    ZuHarloxAudioProcessor processor;
    // The header promises 100000 bytes, but 47 follow and no closing zero. The text must be taken
    // to end where the data does, and still load.
    restore (processor, block (kMagic, 100000, text, false));
    EXPECT_FLOAT_EQ (value (processor, mixID), 42.0f);
}

TEST (State, MissingParametersReturnToDefaults)
{
    ZuHarloxAudioProcessor processor;
    setValue (processor, loIntervalID, 1.0f);
    setValue (processor, hiIntervalID, 1.0f);
    setValue (processor, loVolID, -10.0f);
    setValue (processor, outputID, 4.0f);

    // Only mix is in the text. The four parameters set above must not keep their values, or a
    // loaded session would depend on what the instance held before.
    restore (processor, xmlBlock ("<PARAMS><PARAM id=\"mix\" value=\"50\"/></PARAMS>"));

    EXPECT_EQ (allValues (processor), (std::vector<float> { 11.0f, 0.0f, 6.0f, 0.0f, 0.0f, 50.0f, 0.0f }));
    // The text shown must follow as well: index 11, the last of the twelve intervals, reads P8.
    EXPECT_EQ (processor.apvts.getParameter (loIntervalID)->getCurrentValueAsText(), "P8");
}

TEST (State, OutOfRangeValuesAreClamped)
{
    ZuHarloxAudioProcessor processor;
    // Two values lie above their range and two below. Each goes to the nearest end (30 dB becomes
    // 24, -1000 dB becomes -60) instead of being dropped for its default.
    restore (processor, xmlBlock ("<PARAMS><PARAM id=\"input\" value=\"30\"/><PARAM id=\"hiInterval\" value=\"14\"/>"
                                  "<PARAM id=\"loVol\" value=\"-1000\"/><PARAM id=\"mix\" value=\"-3\"/></PARAMS>"));
    EXPECT_FLOAT_EQ (value (processor, inputID), 24.0f);
    EXPECT_FLOAT_EQ (value (processor, hiIntervalID), 11.0f);
    EXPECT_FLOAT_EQ (value (processor, loVolID), -60.0f);
    EXPECT_FLOAT_EQ (value (processor, mixID), 0.0f);
}

TEST (State, WellFormedExtrasAreAccepted)
{
    ZuHarloxAudioProcessor processor;
    // The counterpart of the unusable blocks: a declaration, a processing instruction ahead of the
    // root, comments, and character references in both an attribute and text must not get a block
    // refused.
    restore (processor, xmlBlock ("<?xml version=\"1.0\"?><?other data?><!-- note & more --><PARAMS a=\"&#x41;&#66;&amp;\">"
                                  "<PARAM id=\"mix\" value=\"30\"/>&lt;&#x43;</PARAMS><!-- end -->"));
    EXPECT_FLOAT_EQ (value (processor, mixID), 30.0f);
    // &#x41; is A, &#66; is B and &amp; is &. The root's attribute stays on as a property of the
    // state tree.
    EXPECT_EQ (processor.apvts.state.getProperty ("a").toString(), "AB&");
}

TEST (State, AnotherRootTagRestoresAndIsWrittenBack)
{
    ZuHarloxAudioProcessor processor;
    // The root's name is not what identifies a state; the magic number has done that already.
    restore (processor, xmlBlock ("<OTHER extra=\"kept\"><PARAM id=\"mix\" value=\"25\"/><NOTE text=\"x\"/></OTHER>"));
    EXPECT_FLOAT_EQ (value (processor, mixID), 25.0f);

    const auto data = save (processor);
    // Skips the 8 header bytes. The 9 taken off the size are those and the closing zero.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data.getData()) + 8, (int) data.getSize() - 9);
    // The root keeps its tag and attribute, and the mix entry it came with stays ahead of the ones
    // added on loading.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OTHER extra=\"kept\"><PARAM id=\"mix\""))
        << text;
    EXPECT_TRUE (text.contains ("<NOTE text=\"x\"/>"));
    // The six parameters missing from the text have entries when it is saved, so the new block is
    // complete.
    for (const auto* id : { &loIntervalID, &loVolID, &hiIntervalID, &hiVolID, &inputID, &outputID })
        EXPECT_TRUE (text.contains ("<PARAM id=\"" + *id + "\"")) << *id;

    ZuHarloxAudioProcessor fresh;
    restore (fresh, data);
    EXPECT_EQ (allValues (fresh), allValues (processor));
    EXPECT_EQ (text.indexOf ("\n"), -1);
}

// A state saved before Harlox Key had its third and fourth voices, pans, formants and humanize
// stands for two centred voices with the singer's formants: those load so, whatever the instance
// held, and the state's own values unchanged. Saved again, it is in the newest format. Every other
// state saves again to the same bytes.
TEST (SavedStates, StatesSavedByEarlierBuildsLoadUnchanged)
{
    struct Case
    {
        const ProductSpec* product;
        const char* file;
        // Just the parameters worth checking for that file; the others go unchecked here.
        std::vector<std::pair<const juce::String*, float>> values;
        bool beforeTheVoicesHadPlaces = false; // Harlox Key's version 1
    };
    // These thirteen are expected at 0 after loading a file flagged as older.
    const std::vector<std::pair<const juce::String*, float>> asBeforeTheVoicesHadPlaces {
        { &v3StepID, 0 },     { &v3VolID, 0 },      { &v4StepID, 0 },     { &v4VolID, 0 },        { &loPanID, 0 },
        { &hiPanID, 0 },      { &v3PanID, 0 },      { &v4PanID, 0 },      { &loFormantID, 0 },    { &hiFormantID, 0 },
        { &v3FormantID, 0 },  { &v4FormantID, 0 },  { &humanizeID, 0 }
    };
    const Case cases[] = {
        { &harloxSpec(), "harlox-default.state", { { &loIntervalID, 11 }, { &hiIntervalID, 6 }, { &mixID, 100 } } },
        { &harloxSpec(),
          "harlox-set.state",
          { { &loIntervalID, 2 }, { &loVolID, -12.34f }, { &hiIntervalID, 10 }, { &hiVolID, 5.5f }, { &inputID, -7.25f },
            { &mixID, 33.33f }, { &outputID, 11 } } },
        { &keySpec(), "key-default.state", { { &keyID, 0 }, { &loStepID, 4 }, { &hiStepID, 1 }, { &mixID, 100 } }, true },
        { &keySpec(),
          "key-set.state",
          { { &keyID, 9 }, { &scaleID, 3 }, { &loStepID, 2 }, { &loVolID, -6.5f }, { &hiStepID, 5 }, { &hiVolID, 3.25f },
            { &inputID, -2 }, { &mixID, 75 }, { &outputID, -1.5f } },
          true },
        { &keySpec(),
          "key-v2-set.state",
          { { &keyID, 7 },      { &scaleID, 1 },      { &loStepID, 1 },     { &loVolID, -3 },          { &hiStepID, 3 },
            { &hiVolID, -1.5f }, { &v3StepID, 12 },    { &v3VolID, -4.5f },  { &v4StepID, 1 },          { &v4VolID, -6 },
            { &loPanID, -20 },  { &hiPanID, 45 },     { &v3PanID, -80 },    { &v4PanID, 100 },         { &loFormantID, -2.5f },
            { &hiFormantID, 3 }, { &v3FormantID, 1.25f }, { &v4FormantID, -12 }, { &humanizeID, 35 },  { &mixID, 80 },
            { &harmonyID, 2 },  { &latchID, 1 } } },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock stored;
        // A fixture that cannot be read ends the test here; otherwise an empty block would be
        // loaded and the failures would point at the wrong thing.
        ASSERT_TRUE (juce::File (HARLOX_TEST_FIXTURES_DIR "/states").getChildFile (c.file).loadFileAsData (stored)) << c.file;

        const auto processor = c.product->createProcessor();
        // True for the flagged files only. key-v2-set.state belongs to the same product but is
        // already in the newer format, so it takes the byte-for-byte path below.
        const auto isKey = c.beforeTheVoicesHadPlaces;
        // Moves five of the thirteen away from 0 first. On a new instance they might be 0 anyway,
        // and the check below would then prove nothing about the load.
        if (isKey)
            for (const auto& [id, value] : std::vector<std::pair<const juce::String*, float>> {
                     { &v3StepID, 9 }, { &v3VolID, -6 }, { &loPanID, -100 }, { &hiFormantID, 4 }, { &humanizeID, 80 } })
                setParameter (processor->apvts, *id, value);
        processor->setStateInformation (stored.getData(), (int) stored.getSize());
        for (const auto& [id, expected] : c.values)
            EXPECT_FLOAT_EQ (parameterValue (processor->apvts, *id), expected) << c.file << " " << *id;
        if (isKey)
            for (const auto& [id, expected] : asBeforeTheVoicesHadPlaces)
                EXPECT_FLOAT_EQ (parameterValue (processor->apvts, *id), expected) << c.file << " " << *id;

        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        if (! isKey)
        {
            // Saved again, it is the same block to the byte, so hosts see no change in a session.
            EXPECT_EQ (saved, stored) << c.file;
            // The rest is for states that change format on saving, whose bytes can't match the
            // stored ones.
            continue;
        }
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
        EXPECT_TRUE (text.contains ("<HARLOXKEY version=\"2\"")) << text;
        const auto again = c.product->createProcessor();
        again->setStateInformation (saved.getData(), (int) saved.getSize());
        // The bytes differ from the file, so the new block is judged by loading it into a second
        // instance. Both come from the same product, so an index means the same parameter in each;
        // the values compared are the normalised ones.
        for (auto* p : processor->getParameters())
            EXPECT_EQ (p->getValue(), again->getParameters()[p->getParameterIndex()]->getValue()) << c.file << " " << p->getName (50);
    }
}

TEST (SavedStates, AKeyStateFromBeforeTheKeyboardLoadsInKeyMode)
{
    // Set to follow the keyboard first: an older state, which has no harmony source, sets it back.
    juce::MemoryBlock stored;
    ASSERT_TRUE (juce::File (HARLOX_TEST_FIXTURES_DIR "/states").getChildFile ("key-set.state").loadFileAsData (stored));
    KeyHarness h;
    h.set (harmonyID, 2.0f);
    h.set (latchID, 1.0f);
    h.processor.setStateInformation (stored.getData(), (int) stored.getSize());
    // key-v2-set.state carries harmony 2 and latch 1 and must keep them, so the reset has to
    // depend on the state's age and not happen on every load.
    EXPECT_EQ (parameterValue (h.processor.apvts, harmonyID), 0.0f);
    EXPECT_EQ (parameterValue (h.processor.apvts, latchID), 0.0f);
}
