/*
 * Tests the editor by working its real child components and by reading pixels from rendered
 * snapshots. Most tests use `EditorFixture`, which opens an editor on a fresh processor and
 * reaches the controls by child index; a parameter is set on one side and read on the other to
 * prove the link. The knob, slider and number-text tests need no editor and call the drawing or
 * formatting code directly. The bounds table, the ID table and the child order share one index
 * from 0 to 6, so a reordering in any of them must be made in all.
 */
#include "ColourCheck.h"
#include "PluginEditor.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
using Editor = ZuHarloxAudioProcessorEditor;

// Slider bounds in editor coordinates: four knobs first, then the three horizontal sliders.
const juce::Rectangle<int> kSliderBounds[7] = { { 22, 132, 138, 138 }, { 182, 172, 63, 63 }, { 440, 132, 138, 138 },
                                                { 356, 172, 63, 63 },  { 20, 640, 174, 17 }, { 213, 640, 174, 17 },
                                                { 406, 640, 174, 17 } };
// In the same order as the bounds above; index 3, for instance, is the high volume in both.
const juce::String* const kIDs[7] = { &loIntervalID, &loVolID, &hiIntervalID, &hiVolID, &inputID, &mixID, &outputID };

// GoogleTest builds a new fixture for each test, so parameter values set in one do not carry over
// to the next.
struct EditorFixture : ::testing::Test
{
    // Must stay above the editor: members are destroyed in reverse order, and the editor has to go
    // before the processor it was created from.
    ZuHarloxAudioProcessor processor;
    std::unique_ptr<Editor> editor { static_cast<Editor*> (processor.createEditor()) };

    // Children come in threes per control: the slider at 3 * i, its read-out at 3 * i + 1 and a
    // further component at 3 * i + 2. For the mix, index 5, the slider is child 15 and the
    // read-out child 16.
    Editor::HoverableSlider& slider (int i) { return *dynamic_cast<Editor::HoverableSlider*> (editor->getChildComponent (3 * i)); }
    Editor::HoverableLabel& label (int i) { return *dynamic_cast<Editor::HoverableLabel*> (editor->getChildComponent (3 * i + 1)); }

    void set (const juce::String& id, float value) { setParameter (processor.apvts, id, value); }
    float value (const juce::String& id) { return parameterValue (processor.apvts, id); }
    // Drawn at scale 1, so a snapshot pixel has the same coordinates as the editor and
    // kSliderBounds can be used on it directly.
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }
};


// The margin below 255 lets slightly blended pixels count. The orange face fails on its low green
// and blue.
bool isWhite (juce::Colour c) { return c.getRed() > 225 && c.getGreen() > 225 && c.getBlue() > 225; }

// Lighter than both the red ground and the orange face: the antialiased one-pixel rim.
bool isRim (juce::Colour c) { return c.getRed() > 220 && c.getGreen() > 150 && c.getBlue() > 110; }
} // namespace

TEST_F (EditorFixture, LayoutOfTheTwentyOneChildren)
{
    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 700);
    ASSERT_EQ (editor->getNumChildComponents(), 21);

    for (int i = 0; i < 7; ++i)
    {
        // Each read-out is as wide as its slider, 20 high and 30 above it: for the first knob, y =
        // 102 to 122 over a slider starting at 132. The third component of each control must cover
        // exactly the same area.
        const auto readout = kSliderBounds[i].withY (kSliderBounds[i].getY() - 30).withHeight (20);
        EXPECT_EQ (editor->getChildComponent (3 * i)->getBounds(), kSliderBounds[i]) << i;
        EXPECT_EQ (editor->getChildComponent (3 * i + 1)->getBounds(), readout) << i;
        EXPECT_EQ (editor->getChildComponent (3 * i + 2)->getBounds(), readout) << i;
        EXPECT_TRUE (slider (i).isVisible());
        EXPECT_FALSE (label (i).isVisible()) << "read-outs start hidden";
        EXPECT_TRUE (editor->getChildComponent (3 * i + 2)->isVisible());
        EXPECT_EQ (slider (i).getSliderStyle(), i < 4 ? juce::Slider::RotaryVerticalDrag : juce::Slider::LinearHorizontal);
    }
}

// Goes from parameter to slider, then from slider to parameter, then opens a new editor to show
// that its sliders start from the processor's values and not from defaults.
TEST_F (EditorFixture, ControlsFollowTheirParametersBothWays)
{
    set (hiVolID, -7.5f);
    EXPECT_DOUBLE_EQ (slider (3).getValue(), -7.5);

    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // parameter can be read on the next line.
    slider (5).setValue (42.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (value (mixID), 42.0f);

    // A freshly opened editor shows the current values.
    editor.reset (static_cast<Editor*> (processor.createEditor()));
    EXPECT_DOUBLE_EQ (slider (3).getValue(), -7.5);
    EXPECT_DOUBLE_EQ (slider (5).getValue(), 42.0);
    // This parameter was not touched, so 11 is its starting value, the octave; a double click must
    // return to the same value.
    EXPECT_DOUBLE_EQ (slider (0).getValue(), 11.0);
    EXPECT_DOUBLE_EQ (slider (0).getDoubleClickReturnValue(), 11.0);
}

TEST_F (EditorFixture, SnapshotShowsThePictureAndOrangeKnobsWithWhiteRims)
{
    const auto image = snapshot();
    // Three pixels in from the left and right edges, halfway down, where no control lies and the
    // picture shows through.
    EXPECT_TRUE (near (image.getPixelAt (3, 350), 194, 33, 22, 8));
    EXPECT_TRUE (near (image.getPixelAt (597, 350), 194, 33, 22, 8));

    for (const int i : { 0, 1, 2, 3 })
    {
        const auto centre = kSliderBounds[i].getCentre();
        // The thumb and the value arc run around the knob, away from its centre, so the middle
        // pixel shows the plain face.
        EXPECT_TRUE (near (image.getPixelAt (centre.x, centre.y), 0xe0, 0x73, 0x01, 4)) << "knob " << i;
        // The rim: a white pixel where the face ends, on the knob's horizontal diameter.
        bool rim = false;
        // The rim is thin and antialiased, so one suitable pixel among the first four columns is
        // enough.
        for (int x = kSliderBounds[i].getX(); x < kSliderBounds[i].getX() + 4; ++x)
            rim = rim || isRim (image.getPixelAt (x, centre.y));
        EXPECT_TRUE (rim) << "knob " << i;
    }
}

// Recomputes the thumb's place with `KnobGeometry` from the slider's own angles and looks for
// white there, which ties the drawn knob to the geometry tested separately below.
TEST_F (EditorFixture, KnobThumbSitsAtTheStartAngleAtMinimumAndTheEndAngleAtMaximum)
{
    for (const float index : { 0.0f, 11.0f })
    {
        set (loIntervalID, index);
        const auto image = snapshot();
        const auto& s = slider (0);
        const auto params = s.getRotaryParameters();
        // index / 11 is the slider's proportion, 0 or 1 here. The geometry is worked out as if the
        // knob sat at the origin; the slider's position is added afterwards to get snapshot
        // coordinates.
        const auto geometry = KnobGeometry::compute (0, 0, 138, 138, index / 11.0f, params.startAngleRadians,
                                                     params.endAngleRadians, LargeKnobLookAndFeel::arcInset,
                                                     LargeKnobLookAndFeel::thumbFactor);
        const auto thumb = geometry.thumb.roundToInt() + s.getPosition();
        EXPECT_TRUE (isWhite (image.getPixelAt (thumb.x, thumb.y))) << "index " << index;

        // Mirrored about the vertical axis there is only the orange face.
        const auto mirror = juce::Point<int> (s.getX() + 138 - (thumb.x - s.getX()), thumb.y);
        EXPECT_TRUE (near (image.getPixelAt (mirror.x, mirror.y), 0xe0, 0x73, 0x01, 4)) << "index " << index;
    }
}

// Pins the geometry to worked numbers for a large and a small knob of 100 pixels, and for one too
// small to hold an arc.
TEST (LookAndFeels, KnobGeometryOfTheWorkedExamples)
{
    // JUCE measures rotary angles clockwise from twelve o'clock: 1.2 pi is 216 degrees, and 2.8 pi
    // is 504, which is 144 after a full turn.
    const auto start = juce::MathConstants<float>::pi * 1.2f, end = juce::MathConstants<float>::pi * 2.8f;
    const auto large = KnobGeometry::compute (0, 0, 100, 100, 0.0f, start, end, LargeKnobLookAndFeel::arcInset,
                                              LargeKnobLookAndFeel::thumbFactor);
    EXPECT_EQ (large.face, juce::Rectangle<float> (1, 1, 98, 98));
    EXPECT_EQ (large.bounds, juce::Rectangle<float> (10, 10, 80, 80));
    // The numbers fit together: half of the 80-pixel bounds over 1.1 is 36.3636, less half the
    // line width of 8 is 32.3636, and the thumb is 2.2 line widths, 17.6.
    EXPECT_NEAR (large.radius, 36.3636f, 1e-4f);
    EXPECT_FLOAT_EQ (large.lineWidth, 8.0f);
    EXPECT_NEAR (large.arcRadius, 32.3636f, 1e-4f);
    EXPECT_NEAR (large.thumbWidth, 17.6f, 1e-4f);
    // At the minimum the thumb is at the start angle, about seven o'clock.
    EXPECT_NEAR (large.thumb.x, 50.0f + 32.3636f * std::cos (start - juce::MathConstants<float>::halfPi), 1e-3f);
    EXPECT_GT (large.thumb.y, 50.0f);
    EXPECT_LT (large.thumb.x, 50.0f);

    const auto small = KnobGeometry::compute (0, 0, 100, 100, 1.0f, start, end, SmallKnobLookAndFeel::arcInset,
                                              SmallKnobLookAndFeel::thumbFactor);
    // The small knob's arc lies only 2.4 inside the radius of 36.3636, where the large one's lies
    // 4 inside, and its thumb is 1.4 line widths, 11.2.
    EXPECT_NEAR (small.arcRadius, 33.9636f, 1e-4f);
    EXPECT_NEAR (small.thumbWidth, 11.2f, 1e-4f);
    EXPECT_GT (small.thumb.x, 50.0f); // the end angle, about five o'clock
    EXPECT_GT (small.thumb.y, 50.0f);

    // With 10 pixels taken off each side, a 20-pixel knob has no room left. The sizes must come
    // out as exactly 0, not negative, while the face is still drawn at 18 pixels.
    const auto tiny = KnobGeometry::compute (0, 0, 20, 20, 0.5f, start, end, LargeKnobLookAndFeel::arcInset,
                                             LargeKnobLookAndFeel::thumbFactor);
    EXPECT_EQ (tiny.face, juce::Rectangle<float> (1, 1, 18, 18));
    EXPECT_EQ (tiny.radius, 0.0f);
    EXPECT_EQ (tiny.lineWidth, 0.0f);
    EXPECT_EQ (tiny.arcRadius, 0.0f);
    EXPECT_EQ (tiny.thumbWidth, 0.0f);
}

TEST (LookAndFeels, DisabledKnobHasNoValueArc)
{
    LargeKnobLookAndFeel lookAndFeel;
    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&lookAndFeel);
    knob.setBounds (0, 0, 100, 100);
    knob.setRange (0.0, 1.0);
    // At the maximum the value arc has its full length, which gives the count below the most
    // pixels to find.
    knob.setValue (1.0);
    // A colour found nowhere else on the knob, so counting it measures the value arc alone.
    knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::lime);

    auto countLime = [&]
    {
        const auto image = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
        int count = 0;
        // Low red is what separates lime from the white thumb and rim and from the orange face,
        // all of which have high red.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                count += image.getPixelAt (x, y).getGreen() > 200 && image.getPixelAt (x, y).getRed() < 80;
        return count;
    };

    // The enabled count comes first: without it, a knob that never draws an arc would pass the
    // check for 0.
    EXPECT_GT (countLime(), 200);
    knob.setEnabled (false);
    EXPECT_EQ (countLime(), 0);
    // The knob only refers to the look-and-feel and does not own it, so it is detached before the
    // two are destroyed.
    knob.setLookAndFeel (nullptr);
}

TEST (LookAndFeels, HorizontalSliderTrackValueBarAndThumb)
{
    HorizontalSliderLookAndFeel lookAndFeel;
    // The image starts fully transparent, so an alpha of 0 later means that nothing was drawn at
    // that pixel.
    juce::Image image (juce::Image::ARGB, 200, 20, true);
    juce::Graphics g (image);
    juce::Slider dummy;
    // The value lies at x = 100 between ends at 0 and 200, so the white bar and the grey track
    // each take half of the width.
    lookAndFeel.drawLinearSlider (g, 0, 0, 200, 20, 100.0f, 0.0f, 200.0f, juce::Slider::LinearHorizontal, dummy);

    EXPECT_TRUE (near (image.getPixelAt (150, 10), 0x8a, 0x8a, 0x8a, 2)) << "grey track right of the value";
    EXPECT_TRUE (isWhite (image.getPixelAt (40, 10))) << "white bar left of the value";
    EXPECT_EQ (image.getPixelAt (40, 6).getAlpha(), 0) << "the track is 4 pixels high (8 ... 12)";
    EXPECT_EQ (image.getPixelAt (2, 10).getAlpha(), 0) << "the track starts at x = 4";
    EXPECT_EQ (image.getPixelAt (197, 10).getAlpha(), 0) << "the track ends at x = 196";
    // A diameter of 18 around (100, 10) spans x 91 to 109 and y 1 to 19. Row 2 is just inside; row
    // 0 and columns 88 and 111 are outside.
    EXPECT_TRUE (isWhite (image.getPixelAt (100, 2))) << "thumb of diameter 18 around (100, 10)";
    EXPECT_EQ (image.getPixelAt (100, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (111, 4).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (88, 4).getAlpha(), 0);

    // A fresh transparent image, because the first already holds the horizontal slider. The
    // vertical style must leave all of it untouched.
    juce::Image other (juce::Image::ARGB, 200, 20, true);
    juce::Graphics g2 (other);
    lookAndFeel.drawLinearSlider (g2, 0, 0, 200, 20, 100.0f, 0.0f, 200.0f, juce::Slider::LinearVertical, dummy);
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 20; ++y)
            ASSERT_EQ (other.getPixelAt (x, y).getAlpha(), 0);
}

// -0.004 rounds to zero and must lose its sign, while -0.006 rounds to -0.01 and must keep it.
TEST (ReadoutText, NumbersHaveTwoDecimalsAndNoNegativeZero)
{
    const std::pair<double, const char*> cases[] = { { -6.0, "-6.00" },  { 12.0, "12.00" },  { -0.004, "0.00" },
                                                     { 0.004, "0.00" },  { -0.006, "-0.01" }, { 100.0, "100.00" },
                                                     { -60.0, "-60.00" }, { 0.0, "0.00" },    { 3.14159, "3.14" } };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (Editor::numberText (value), text) << value;
}

TEST_F (EditorFixture, ReadoutsShowIntervalNamesDecibelsAndPercent)
{
    // control is the shared index from 0 to 6. For the two intervals the value is an index one
    // below the semitones: 6 is a fifth of 7 semitones, 11 the octave of 12.
    struct Case
    {
        int control;
        float value;
        const char* text;
    };
    const Case cases[] = { { 0, 6.0f, "Perfect 5th" },  { 0, 11.0f, "Perfect Octave" }, { 2, 5.0f, "Tri-tone" },
                           { 2, 0.0f, "minor 2nd" },     { 1, -6.0f, "-6.00 dB" },        { 3, 12.0f, "12.00 dB" },
                           { 4, -24.0f, "-24.00 dB" },   { 5, 100.0f, "100.00 %" },       { 6, 0.0f, "0.00 dB" } };

    for (const auto& c : cases)
    {
        set (*kIDs[c.control], c.value);
        label (c.control).setVisible (true);
        editor->updateLabelText();
        EXPECT_EQ (label (c.control).getText(), c.text);
        // Hidden again so that the next case starts with its read-outs in the same state.
        label (c.control).setVisible (false);
    }
}

// Types into a read-out as a user would and checks the parameter that results: units and spaces
// are ignored, numbers out of range stop at the limit (99 becomes 24, -100 becomes -24), text with
// no number counts as 0, and "nan" leaves the value as it was.
TEST_F (EditorFixture, TypedEntry)
{
    struct Case
    {
        int control;
        const char* typed;
        float expected;
    };
    const Case cases[] = { { 1, "-12 dB", -12.0f }, { 1, "-12", -12.0f },  { 1, " -12 ", -12.0f },
                           { 5, "70 %", 70.0f },    { 0, "7", 7.0f },      { 0, "Perfect 5th", 0.0f },
                           { 4, "99", 24.0f },      { 3, "nan", -3.0f },   { 6, "-100", -24.0f } };

    for (const auto& c : cases)
    {
        // Set again for each case, to values unlike the expected ones, so a result can't be left
        // over from the case before. The exception is "nan", which expects the -3 set here to
        // survive.
        set (loVolID, 5.0f);
        set (hiVolID, -3.0f);
        set (loIntervalID, 11.0f);
        auto& readout = label (c.control);
        readout.setVisible (true);
        editor->updateLabelText();
        readout.showEditor();
        ASSERT_NE (readout.getCurrentTextEditor(), nullptr);
        // The text is put in without a change message; it takes effect when the editor is closed.
        readout.getCurrentTextEditor()->setText (c.typed, false);
        // false means that the typed text is kept and committed, not discarded.
        readout.hideEditor (false);

        const auto result = value (*kIDs[c.control]);
        EXPECT_FALSE (std::isnan (result));
        EXPECT_FLOAT_EQ (result, c.expected) << "typed \"" << c.typed << "\" into control " << c.control;
    }
}

// Starts typing into the low volume and then changes another control. The open text editor must
// close and the read-out return to the current value, without -30 ever reaching the parameter.
TEST_F (EditorFixture, HostAutomationWhileTypingDiscardsTheTyping)
{
    auto& readout = label (1);
    readout.setVisible (true);
    editor->updateLabelText();
    readout.showEditor();
    readout.getCurrentTextEditor()->setText ("-30", false);

    set (hiVolID, -9.0f); // any control's value changing refreshes the shown read-outs

    EXPECT_FALSE (readout.isBeingEdited());
    EXPECT_EQ (readout.getText(), "0.00 dB");
    EXPECT_FLOAT_EQ (value (loVolID), 0.0f);
}

TEST (EditorLifetime, OpeningAndClosingFiftyTimesLeavesNothingBehind)
{
    // Opened as a host opens it: the processor hands out its editor and must forget it when it closes.
    ZuHarloxAudioProcessor processor;
    for (int i = 0; i < 50; ++i)
    {
        // createEditorIfNeeded returns the active editor if there is one, so each round gets a new
        // one only because the last was closed. The caller owns the result.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());

        // Each editor's controls follow the parameters while it is open.
        const auto control = i % 2 == 0 ? 5 : 2; // mix, high interval
        // Even rounds move the mix and odd rounds the high interval, through normalised values
        // from 0.0 to 0.9.
        auto* p = processor.apvts.getParameter (*kIDs[control]);
        p->setValueNotifyingHost ((float) (i % 10) / 10.0f);
        const auto* slider = dynamic_cast<juce::Slider*> (editor->getChildComponent (3 * control));
        ASSERT_NE (slider, nullptr);
        // The expected value goes through the parameter's own conversion, which applies its range
        // and step, so the stepped interval compares correctly too.
        EXPECT_NEAR (slider->getValue(), p->convertFrom0to1 (p->getValue()), 1.0e-4) << "editor " << i;
        editor->createComponentSnapshot (editor->getLocalBounds());

        // Destroyed explicitly, since the next line asks whether the processor has already
        // forgotten it.
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr) << "editor " << i;
    }

    // With every editor gone, parameter changes reach the processor and no slider or listener of
    // theirs (one left behind would be called on freed memory here, which the sanitizer build
    // reports), and an editor opened afterwards shows them.
    for (const auto* id : kIDs)
        processor.apvts.getParameter (*id)->setValueNotifyingHost (0.25f);
    std::unique_ptr<juce::AudioProcessorEditor> last (processor.createEditorIfNeeded());
    for (int control = 0; control < 7; ++control)
    {
        const auto* p = processor.apvts.getParameter (*kIDs[control]);
        // The raw value is held in real units and not as 0 to 1, so 0.25 is converted before
        // comparing.
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (*kIDs[control])->load(), p->convertFrom0to1 (0.25f))
            << *kIDs[control];
        const auto* slider = dynamic_cast<juce::Slider*> (last->getChildComponent (3 * control));
        ASSERT_NE (slider, nullptr);
        EXPECT_NEAR (slider->getValue(), p->convertFrom0to1 (p->getValue()), 1.0e-4) << *kIDs[control];
    }
}
