#include "StateBlock.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356; // copyXmlToBinary's marker
constexpr size_t maxElements = 512;             // ours hold 8

// Each rule below refuses text on which JUCE 7's XmlDocument misbehaves. No state we write ever
// contains these forms: the writer escapes '&' and '<' and emits no DTD, comments, processing
// instructions past the XML declaration or binary attributes.
bool isSafeToParse (std::string_view text)
{
    // Invalid UTF-8: the parser reads past the end of a text that ends inside a multi-byte sequence.
    if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
        return false;

    // A DTD: its entities expand recursively without limit ("&xa;" inside entity a overflows the stack).
    if (text.find ("<!DOCTYPE") != std::string_view::npos)
        return false;

    // "&<": an unknown entity whose name starts with '<' is parsed again as elements from a string
    // of its own, and a hexadecimal character reference cut short at that string's end (next rule)
    // is read past it.
    if (text.find ("&<") != std::string_view::npos)
        return false;

    // Text ending inside a character reference: the parser steps over the terminating zero.
    if (const auto reference = text.rfind ("&#");
        reference != std::string_view::npos && text.find (';', reference) == std::string_view::npos)
        return false;

    // Binary attributes ("base64:name" holding "size.data"): the value tree allocates whatever size
    // the text asks for, 2 GB or, for a negative size, more than the address space.
    if (text.find ("base64:") != std::string_view::npos)
        return false;

    // Every element the parser builds starts at a '<' followed by neither '/', '!' nor '?'.
    // Deep nesting: the parser, the value tree and their destructors recurse once per level, so a
    // state nested some thousands deep overflows the stack; counting those '<' bounds the depth.
    // A processing instruction followed by text inside an element ("<a><?pi?>text</a>") makes the
    // parser loop forever; the root element cannot start before the first such '<', so any "<?"
    // after it is refused.
    size_t elements = 0;
    for (auto i = text.find ('<'); i != std::string_view::npos && i + 1 < text.size(); i = text.find ('<', i + 1))
    {
        if (std::string_view ("/!?").find (text[i + 1]) != std::string_view::npos)
            continue;
        if (elements++ == 0 && text.find ("<?", i) != std::string_view::npos)
            return false;
        if (elements > maxElements)
            return false;
    }

    return true;
}

// XML forbids repeating an attribute, but JUCE's parser accepts it, and the tree would then keep a
// different "value" from the one the parameter took. Identifiers are pooled, so equal names share
// one address; sorting keeps the check fast for elements with many attributes.
bool hasUniqueProperties (const juce::ValueTree& tree)
{
    std::vector<const void*> names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.push_back (tree.getPropertyName (i).getCharPointer().getAddress());

    std::sort (names.begin(), names.end());
    if (std::adjacent_find (names.begin(), names.end()) != names.end())
        return false;

    for (const auto& child : tree)
        if (! hasUniqueProperties (child))
            return false;
    return true;
}
} // namespace

juce::ValueTree readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};

    const auto* text = bytes + 8;
    const auto textLength = ::strnlen (text, (size_t) juce::jmin (sizeInBytes - 8, length));
    if (! isSafeToParse ({ text, textLength }))
        return {};

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text, (int) textLength));
    if (xml == nullptr)
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);
    return hasUniqueProperties (tree) ? tree : juce::ValueTree();
}
