// Harlox Key's editor, headless: its controls and their parameters, typed entry, the notes' read-out
// after audio, and a snapshot written to the build folder.
#include "AudioMeasure.h"
#include "BlockRunner.h"
#include "ColourCheck.h"
#include "KeyEditor.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Editor = ZuHarloxKeyAudioProcessorEditor;

struct KeyEditorFixture : ::testing::Test
{
    ZuHarloxKeyAudioProcessor processor;
    std::unique_ptr<Editor> editor { dynamic_cast<Editor*> (processor.createEditor()) };

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor.apvts.getParameter (id); }
    void set (const juce::String& id, float value) { setParameter (processor.apvts, id, value); }
    float value (const juce::String& id) { return parameterValue (processor.apvts, id); }

    void type (const juce::String& id, const juce::String& text)
    {
        auto& readout = editor->control (id).readout;
        readout.setVisible (true);
        editor->updateReadouts();
        readout.showEditor();
        ASSERT_NE (readout.getCurrentTextEditor(), nullptr);
        readout.getCurrentTextEditor()->setText (text, false);
        readout.hideEditor (false);
    }

    // Sings the notes one after another (after a rest), then refreshes the read-out as the timer does.
    void sing (std::initializer_list<int> midiNotes)
    {
        constexpr double rate = 48000.0;
        std::vector<float> input ((size_t) (0.2 * rate), 0.0f);
        for (const auto note : midiNotes)
        {
            const auto tone = audiomeasure::sine (440.0 * std::exp2 ((note - 69) / 12.0), rate, (int) (0.5 * rate), 0.4f);
            input.insert (input.end(), tone.begin(), tone.end());
        }
        processor.prepareToPlay (rate, 512);
        runInBlocks (processor, { input, input }, { 512 });
        editor->refreshNotes();
    }

    std::array<juce::String, 3> notes() const
    {
        return { editor->noteLabel (0).getText(), editor->noteLabel (1).getText(), editor->noteLabel (2).getText() };
    }
};

} // namespace

TEST_F (KeyEditorFixture, FixedSizeWithEveryControlWhereTheLayoutPutsItNamedAsHostsNameIt)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 600, 700));
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (editor->getTitle(), processor.getName());

    for (const auto& place : Editor::kPlaces)
    {
        auto& c = editor->control (*place.parameterID);
        EXPECT_EQ (c.slider.getBounds(), place.bounds) << *place.parameterID;
        EXPECT_EQ (c.slider.getTitle(), parameter (*place.parameterID).getName (64));
        EXPECT_TRUE (c.slider.isVisible());
        EXPECT_FALSE (c.readout.isVisible()) << "read-outs start hidden";
        EXPECT_EQ (c.hoverArea.getBounds(), c.readout.getBounds());
        EXPECT_TRUE (editor->getLocalBounds().contains (c.readout.getBounds()));
    }
}

TEST_F (KeyEditorFixture, EveryControlMovesItsParameterAndFollowsIt)
{
    // A value away from each default, in the parameter's own units (choices by index).
    const std::pair<const juce::String*, double> moves[] = { { &keyID, 3 },      { &scaleID, 2 },    { &loStepID, 6 },
                                                             { &loVolID, -7.5 }, { &hiStepID, 3 },   { &hiVolID, 6 },
                                                             { &inputID, -12 },  { &mixID, 42 },     { &outputID, 3.25 } };
    ASSERT_EQ (std::size (moves), (size_t) Editor::numControls);
    for (const auto& [id, moved] : moves)
    {
        auto& slider = editor->control (*id).slider;
        const auto before = value (*id);
        slider.setValue (moved, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (value (*id), (float) moved) << *id;
        set (*id, before);
        EXPECT_DOUBLE_EQ (slider.getValue(), before) << *id << ": the host's change reaches the control";
    }

    // A freshly opened editor shows the values in effect.
    set (keyID, 10.0f);
    set (mixID, 25.0f);
    editor.reset (dynamic_cast<Editor*> (processor.createEditor()));
    EXPECT_DOUBLE_EQ (editor->control (keyID).slider.getValue(), 10.0);
    EXPECT_DOUBLE_EQ (editor->control (mixID).slider.getValue(), 25.0);
}

TEST_F (KeyEditorFixture, TypedEntryTakesChoicesByTheirTextAndNumbersAndIgnoresAnythingElse)
{
    struct Case
    {
        const juce::String* id;
        const char* typed;
        const char* shown; // the read-out afterwards
    };
    const Case cases[] = {
        { &keyID, "d#", "Eb" },          { &keyID, " Gb ", "F#" },          { &keyID, "H", "F#" },
        { &keyID, "c", "C" },            { &scaleID, "harmonic minor", "Harmonic Minor" },
        { &scaleID, "lydian", "Harmonic Minor" },                           { &hiStepID, "Octave", "Octave" },
        { &loVolID, "-6.5 dB", "-6.50 dB" }, { &loVolID, "-12", "-12.00 dB" }, { &loVolID, "loud", "-12.00 dB" },
        { &loVolID, "nan", "-12.00 dB" }, { &loVolID, "3 dB louder", "-12.00 dB" }, { &loVolID, "99", "12.00 dB" },
        { &mixID, "37.5 %", "37.50 %" },  { &mixID, "", "37.50 %" },
    };
    for (const auto& c : cases)
    {
        type (*c.id, c.typed);
        auto& readout = editor->control (*c.id).readout;
        editor->showReadout (readout); // as pointing at it again does
        EXPECT_EQ (readout.getText(), c.shown) << "typed \"" << c.typed << "\"";
        readout.setVisible (false);
    }
    EXPECT_FLOAT_EQ (value (keyID), 0.0f);
    EXPECT_FLOAT_EQ (value (scaleID), 2.0f);
    EXPECT_FLOAT_EQ (value (loVolID), 12.0f);
    EXPECT_FLOAT_EQ (value (mixID), 37.5f);
}

TEST_F (KeyEditorFixture, NotesReadOutSpellsTheNotesHeardInTheKey)
{
    const auto none = juce::String::fromUTF8 ("\xe2\x80\x93");
    EXPECT_EQ (notes(), (std::array<juce::String, 3> { none, none, none })) << "no notes before the first, even unprepared";
    EXPECT_EQ (editor->keyLabel().getText(), "C Major");

    // Eb major, a sixth below and a third above: C is harmonised by Eb on both sides, not D#.
    set (keyID, 3.0f);
    sing ({ 62, 60 });
    EXPECT_EQ (notes(), (std::array<juce::String, 3> { "Eb3", "C4", "Eb4" }));
    EXPECT_EQ (editor->keyLabel().getText(), "Eb Major");

    // E major: E is harmonised by G#.
    set (keyID, 4.0f);
    sing ({ 64 });
    EXPECT_EQ (notes(), (std::array<juce::String, 3> { "G#3", "E4", "G#4" }));
}

TEST_F (KeyEditorFixture, ReadOutShowsTheKeyboardsModeAndTheKeysHeld)
{
    set (harmonyID, 1.0f);
    set (keyID, 3.0f); // Eb major: the keys are spelled in it
    editor->refreshNotes();
    EXPECT_EQ (editor->keyLabel().getText(), "MIDI Notes: no keys held");

    juce::MidiBuffer keys;
    for (const auto note : { 51, 55, 58 })
        keys.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 10);
    processor.prepareToPlay (48000.0, 512);
    runInBlocks (processor, { std::vector<float> (512), std::vector<float> (512) }, { 512 }, keys);
    editor->refreshNotes();
    EXPECT_EQ (editor->keyLabel().getText(), "MIDI Notes: Eb3 G3 Bb3");

    set (harmonyID, 0.0f);
    editor->refreshNotes();
    EXPECT_EQ (editor->keyLabel().getText(), "Eb Major");
}

TEST_F (KeyEditorFixture, SnapshotShowsThePictureTheKnobsAndTheNotes)
{
    set (keyID, 3.0f);
    set (scaleID, 0.0f);
    sing ({ 60 });
    auto& readout = editor->control (hiVolID).readout;
    editor->showReadout (readout);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto file = juce::File (HARLOX_TEST_OUTPUT_DIR).getChildFile ("key-editor-snapshot.png");
    file.deleteFile();
    {
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }

    EXPECT_TRUE (near (image.getPixelAt (3, 350), 194, 33, 22, 8)) << "the red ground";
    for (const auto& place : Editor::kPlaces)
        if (place.kind != Editor::Kind::slider)
        {
            const auto centre = place.bounds.getCentre();
            EXPECT_TRUE (near (image.getPixelAt (centre.x, centre.y), 0xe0, 0x73, 0x01, 4)) << *place.parameterID;
        }

    // White ink of each note's name in its column of the panel.
    for (int column = 0; column < 3; ++column)
    {
        const auto area = editor->noteLabel (column).getBounds();
        int white = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                white += image.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;
        EXPECT_GT (white, 40) << "column " << column;
    }
}
