/*
 * Checks the two embedded background pictures against the editors drawn over them. One test reads
 * the PNG header fields straight from the embedded bytes through findChunk; the others decode the
 * picture and look at its pixels. Layout is given in editor coordinates and the pictures are twice
 * that size, so positions are doubled before pixels are read. The ground tests want plain
 * background wherever a control draws, and the caption tests find white ink and compare its centre
 * and top with the control above it.
 */
#include "BinaryData.h"
#include "KeyBinaryData.h"
#include "KeyEditor.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
juce::uint32 bigEndian (const juce::uint8* p)
{
    return juce::ByteOrder::bigEndianInt (p);
}

using KeyEditor = ZuHarloxKeyAudioProcessorEditor;

// A picture and its size: twice its editor's.
struct Picture
{
    const char* data;
    int size;
    juce::uint32 width, height;
};
const Picture kHarlox { BinaryData::background_png, BinaryData::background_pngSize, 1200, 1400 };
const Picture kKey { KeyBinaryData::keybackground_png, KeyBinaryData::keybackground_pngSize, 2 * KeyEditor::editorWidth,
                     2 * KeyEditor::editorHeight };

// Walks the PNG's chunks and returns a pointer to the data of the first one of this type, past its
// length and type fields, or nullptr if there is none.
const juce::uint8* findChunk (const char* type, Picture picture = kHarlox)
{
    const auto* data = reinterpret_cast<const juce::uint8*> (picture.data);
    // The first chunk follows the 8-byte signature. A chunk with no data still takes 12 bytes
    // (length, type and checksum), so the bound keeps the length and type reads inside the
    // picture.
    for (size_t pos = 8; pos + 12 <= (size_t) picture.size;)
    {
        const auto length = bigEndian (data + pos);
        if (std::memcmp (data + pos + 4, type, 4) == 0)
            return data + pos + 8;
        // IHDR at 8 holds 13 bytes of data, so the next chunk starts at 8 + 12 + 13 = 33.
        pos += 12 + length;
    }
    return nullptr;
}

juce::Image picture (Picture which = kHarlox)
{
    return juce::ImageCache::getFromMemory (which.data, which.size);
}

// The tolerance is inclusive and per component: at 2, red may run from 192 to 196. Alpha is not
// looked at, so the tests check opacity separately.
bool isGround (juce::Colour c, int tolerance)
{
    return std::abs (c.getRed() - 194) <= tolerance && std::abs (c.getGreen() - 33) <= tolerance
        && std::abs (c.getBlue() - 22) <= tolerance;
}
} // namespace

TEST (BackgroundPicture, FormatSizeAndDensity)
{
    for (const auto& which : { kHarlox, kKey })
    {
        const auto* ihdr = findChunk ("IHDR", which);
        // Stops here when the chunk is missing, as the reads below go through the pointer.
        ASSERT_NE (ihdr, nullptr);
        EXPECT_EQ (bigEndian (ihdr), which.width);
        EXPECT_EQ (bigEndian (ihdr + 4), which.height);
        EXPECT_EQ (ihdr[8], 8) << "bits per channel";
        EXPECT_EQ (ihdr[9], 6) << "colour type RGBA";
        EXPECT_EQ (ihdr[12], 0) << "not interlaced";

        const auto* phys = findChunk ("pHYs", which);
        ASSERT_NE (phys, nullptr);
        // 3780 pixels per metre is about 96 per inch (3780 * 0.0254 = 96.01).
        EXPECT_EQ (bigEndian (phys), 3780u);
        EXPECT_EQ (bigEndian (phys + 4), 3780u);
        EXPECT_EQ (phys[8], 1) << "per metre";
    }
}

TEST (BackgroundPicture, OpaqueRedGroundPlainUnderEveryControl)
{
    const auto image = picture();
    ASSERT_TRUE (image.isValid());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    // ASSERT ends the test at the first bad pixel; EXPECT could report up to 1,680,000 of them.
    for (int y = 0; y < 1400; ++y)
        for (int x = 0; x < 1200; ++x)
            ASSERT_EQ (pixels.getPixelColour (x, y).getAlpha(), 255) << x << ", " << y;

    // The outermost columns are judged by their mean over the height, so single pixels may stray
    // from the ground colour as long as the edge as a whole matches it.
    for (const int x : { 0, 1199 })
    {
        double r = 0, g = 0, b = 0;
        for (int y = 0; y < 1400; ++y)
        {
            const auto c = pixels.getPixelColour (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
        EXPECT_NEAR (r / 1400, 194, 4);
        EXPECT_NEAR (g / 1400, 33, 4);
        EXPECT_NEAR (b / 1400, 22, 4);
    }

    // Knobs, sliders and read-outs (editor coordinates; the picture is twice the size).
    const juce::Rectangle<int> controls[] = { { 22, 102, 138, 168 }, { 182, 142, 63, 93 },  { 440, 102, 138, 168 },
                                              { 356, 142, 63, 93 },  { 20, 610, 174, 47 }, { 213, 610, 174, 47 },
                                              { 406, 610, 174, 47 } };
    // The first area spans x 22 to 160 in the editor, which is columns 44 to 319 of the picture.
    for (const auto& area : controls)
        for (int y = area.getY() * 2; y < area.getBottom() * 2; ++y)
            for (int x = area.getX() * 2; x < area.getRight() * 2; ++x)
                ASSERT_TRUE (isGround (pixels.getPixelColour (x, y), 2)) << area.toString() << " at " << x << ", " << y;
}

TEST (BackgroundPicture, CaptionsAreCentredUnderTheirControls)
{
    struct Caption
    {
        const char* text;
        juce::Rectangle<int> control;
        // Where the ink should start, in editor coordinates.
        int top;
    };
    const Caption captions[] = { { "Low Interval", { 22, 132, 138, 138 }, 282 }, { "High Interval", { 440, 132, 138, 138 }, 282 },
                                 { "Low Volume", { 182, 172, 63, 63 }, 245 },    { "High Volume", { 356, 172, 63, 63 }, 245 },
                                 { "In", { 20, 640, 174, 17 }, 668 },            { "Mix", { 213, 640, 174, 17 }, 668 },
                                 { "Out", { 406, 640, 174, 17 }, 668 } };

    const auto image = picture();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (const auto& caption : captions)
    {
        // Starting values that the first ink pixel replaces; right still at -1 means no ink was
        // found.
        int left = 100000, right = -1, top = 100000;
        // A caption may be wider than its control, so the search reaches 45 further on each side,
        // cut off at the editor's edges: for "Low Interval", 0 to 205.
        const auto searchLeft = juce::jmax (0, caption.control.getX() - 45) * 2;
        const auto searchRight = juce::jmin (600, caption.control.getRight() + 45) * 2;
        for (int y = caption.top * 2 - 16; y < caption.top * 2 + 44; ++y)
        {
            for (int x = searchLeft; x < searchRight; ++x)
            {
                const auto c = pixels.getPixelColour (x, y);
                // The ground's green and blue are far below 235, so only nearly pure white counts
                // as ink and blended glyph edges are mostly left out.
                if (c.getRed() > 235 && c.getGreen() > 235 && c.getBlue() > 235)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    top = juce::jmin (top, y);
                }
            }
        }

        ASSERT_GE (right, 0) << caption.text;
        // The + 1 is there because right is the last ink column itself: ink from 150 to 213 gives
        // 364 / 4 = 91.
        const auto centre = (left + right + 1) / 2.0 / 2.0; // in editor pixels
        // getCentreX rounds down for odd widths: 63 wide at 182 gives 213, and the added half
        // restores 213.5.
        EXPECT_NEAR (centre, caption.control.getCentreX() + (caption.control.getWidth() % 2) * 0.5, 1.0) << caption.text;
        EXPECT_NEAR (top / 2.0, caption.top, 2.0) << caption.text;
    }
}

// Harlox Key's picture under its editor as laid out: opaque, and the plain ground under every control,
// its read-out and a choice's value.
TEST (BackgroundPicture, KeyPictureIsPlainGroundUnderEveryControlReadoutAndValue)
{
    const auto image = picture (kKey);
    ASSERT_TRUE (image.isValid());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (pixels.getPixelColour (x, y).getAlpha(), 255) << x << ", " << y;

    // Declared before the editor, so that the editor is destroyed first.
    ZuHarloxKeyAudioProcessor processor;
    std::unique_ptr<KeyEditor> editor (dynamic_cast<KeyEditor*> (processor.createEditor()));
    for (const auto& place : KeyEditor::kPlaces)
    {
        const auto& control = editor->control (*place.parameterID);
        // A control without a value adds an empty rectangle, for which the loops below run zero
        // times.
        auto areas = { control.slider.getBounds(), control.readout.getBounds(),
                       control.value != nullptr ? control.value->getBounds() : juce::Rectangle<int>() };
        for (const auto& area : areas)
            for (int y = area.getY() * 2; y < area.getBottom() * 2; ++y)
                for (int x = area.getX() * 2; x < area.getRight() * 2; ++x)
                    ASSERT_TRUE (isGround (pixels.getPixelColour (x, y), 2)) << *place.parameterID << " at " << x << ", " << y;
    }
}

// Each control's caption in Harlox Key's picture: white ink centred under it, within its read-out's
// width (the captions of controls side by side stay apart), starting just below it.
TEST (BackgroundPicture, KeyCaptionsAreCentredUnderTheirControls)
{
    const auto image = picture (kKey);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (const auto& place : KeyEditor::kPlaces)
    {
        // Takes x and width from the read-out but rows from 4 to 28 below the control, which
        // leaves room around the expected top at 11.
        const auto band = KeyEditor::readoutBounds (place).withY (place.bounds.getBottom() + 4).withHeight (24);
        int left = 100000, right = -1, top = 100000;
        for (int y = band.getY() * 2; y < band.getBottom() * 2; ++y)
            for (int x = band.getX() * 2; x < band.getRight() * 2; ++x)
                if (const auto c = pixels.getPixelColour (x, y); c.getRed() > 235 && c.getGreen() > 235 && c.getBlue() > 235)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    top = juce::jmin (top, y);
                }

        ASSERT_GE (right, 0) << *place.parameterID << ": no caption";
        // Ink in the band's first or last column could run on outside it unseen, so both columns
        // must be free.
        EXPECT_GT (left, band.getX() * 2) << *place.parameterID << ": the caption fits its place";
        EXPECT_LT (right, band.getRight() * 2 - 1) << *place.parameterID << ": the caption fits its place";
        EXPECT_NEAR ((left + right + 1) / 4.0, place.bounds.getCentreX() + (place.bounds.getWidth() % 2) * 0.5, 1.0)
            << *place.parameterID;
        EXPECT_NEAR (top / 2.0, place.bounds.getBottom() + 11, 1.5) << *place.parameterID;
    }
}
