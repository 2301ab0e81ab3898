// Harlox Key's editor, headless: its controls and their parameters, read-outs and typed entry, the
// choices' values, the notes' read-out after audio, and a snapshot written to the build folder.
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

// Each test gets a processor and an editor of its own, so a parameter moved in one test can't
// reach another. The processor is declared first because members are destroyed in reverse: the
// editor, whose controls are tied to the processor's parameters, has to go before it.
struct KeyEditorFixture : ::testing::Test
{
    ZuHarloxKeyAudioProcessor processor;
    // createEditor hands over ownership, which the unique_ptr takes. The cast gives null for an
    // editor of another class; the first test asserts that it isn't null.
    std::unique_ptr<Editor> editor { dynamic_cast<Editor*> (processor.createEditor()) };

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor.apvts.getParameter (id); }
    void set (const juce::String& id, float value) { setParameter (processor.apvts, id, value); }
    float value (const juce::String& id) { return parameterValue (processor.apvts, id); }

    // Types into a read-out as a user does, through the label's own text editor, so the tests go
    // through the same parsing. ASSERT_NE needs a function returning void, and when it fails it
    // leaves only this helper: the calling test goes on.
    void type (const juce::String& id, const juce::String& text)
    {
        auto& readout = editor->control (id).readout;
        readout.setVisible (true);
        editor->updateReadouts();
        readout.showEditor();
        ASSERT_NE (readout.getCurrentTextEditor(), nullptr);
        // The text is set without a change message, so nothing is taken from it yet. hideEditor
        // (false) then closes the editor and keeps its contents, as Return would; with true the
        // typed text would be thrown away.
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
            // MIDI note 69 is 440 Hz and each semitone a factor of 2^(1/12): note 60 gives 440 *
            // 2^(-9/12), about 261.6 Hz. A note lasts 24000 samples, and the input ends while the
            // last one is still sounding, so that is the note the read-out is expected to show.
            const auto tone = audiomeasure::sine (440.0 * std::exp2 ((note - 69) / 12.0), rate, (int) (0.5 * rate), 0.4f);
            input.insert (input.end(), tone.begin(), tone.end());
        }
        processor.prepareToPlay (rate, 512);
        runInBlocks (processor, { input, input }, { 512 });
        // Called directly because a timer fires only while a message loop runs; this way the
        // read-out is refreshed at a known moment, after the last block.
        editor->refreshNotes();
    }

    // The notes' columns shown, left to right: caption and note.
    std::vector<std::pair<juce::String, juce::String>> notes() const
    {
        // Collects only the visible columns, so a voice that is Off leaves no entry and the result
        // can be compared with a plain list. The layout is checked on the way, whichever columns
        // are shown.
        std::vector<std::pair<juce::String, juce::String>> shown;
        int right = 0;
        for (int column = 0; column < Editor::numNoteColumns; ++column)
        {
            const auto& note = editor->noteLabel (column);
            const auto& caption = editor->noteCaption (column);
            EXPECT_EQ (note.isVisible(), caption.isVisible());
            if (! note.isVisible())
                continue;
            EXPECT_TRUE (Editor::kNotePanel.contains (note.getBounds().getUnion (caption.getBounds())));
            EXPECT_GE (note.getX(), right) << "columns in order, apart";
            EXPECT_EQ (note.getX(), caption.getX());
            // The next visible column has to start at or after this edge. Hidden columns leave it
            // unchanged, so order and spacing are also checked across a voice that is Off.
            right = note.getRight();
            shown.emplace_back (caption.getText(), note.getText());
        }
        return shown;
    }

    // A whole number away from the parameter's default: seven tenths up its range, or three.
    static float movedValue (const ParameterSpec& definition)
    {
        // For a range of -100 to 100, a share of 0.7 gives 40 and 0.3 gives -40; for 0 to 1 they
        // round to 1 and 0, so a switch moves away from its default either way. Rounding keeps a
        // choice's index whole. The caller still asserts that the result differs from the value in
        // effect.
        const auto at = [&definition] (float share) { return std::round (definition.min + share * (definition.max - definition.min)); };
        return at (0.7f) != definition.defaultValue ? at (0.7f) : at (0.3f);
    }
};

using Notes = std::vector<std::pair<juce::String, juce::String>>;

} // namespace

TEST_F (KeyEditorFixture, FixedSizeWithEveryControlWhereTheLayoutPutsItNamedAsHostsNameIt)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, Editor::editorWidth, Editor::editorHeight));
    EXPECT_LE (editor->getWidth(), 1000);
    EXPECT_LE (editor->getHeight(), 640);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (editor->getTitle(), processor.getName());

    // Everything that takes the pointer or shows a text, none over another: the controls, the
    // read-outs' places (their hover areas lie above the controls), the choices' values, the notes' panel.
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> areas { { "notes' panel", Editor::kNotePanel } };
    // Gathers the rectangles of every control, its read-out and, for a choice, its value, next to
    // the panel already in the list. The names go along only for the failure messages.
    for (const auto& place : Editor::kPlaces)
    {
        auto& c = editor->control (*place.parameterID);
        const auto isChoice = keySpec().find (*place.parameterID)->kind == ParameterSpec::Kind::choice;
        EXPECT_EQ (c.slider.getBounds(), place.bounds) << *place.parameterID;
        EXPECT_EQ (c.slider.getTitle(), parameter (*place.parameterID).getName (64));
        EXPECT_TRUE (c.slider.isVisible());
        EXPECT_FALSE (c.readout.isVisible()) << "read-outs start hidden";
        EXPECT_EQ (c.hoverArea.getBounds(), c.readout.getBounds());
        // The equality works both ways: a choice without a shown value fails, and so does a knob
        // that has one. isVisible reports a component's own flag only, so the parent is compared
        // too, to prove the value sits in this editor.
        EXPECT_EQ (c.value != nullptr && c.value->isVisible() && c.value->getParentComponent() == editor.get(), isChoice)
            << *place.parameterID << ": a choice's value is shown, and only a choice's";
        areas.emplace_back (*place.parameterID, place.bounds);
        areas.emplace_back (*place.parameterID + " read-out", c.readout.getBounds());
        if (isChoice)
            areas.emplace_back (*place.parameterID + " value", c.value->getBounds());
    }
    for (size_t i = 0; i < areas.size(); ++i)
    {
        EXPECT_TRUE (editor->getLocalBounds().contains (areas[i].second)) << areas[i].first;
        // Starting at i + 1 compares each pair once and never an area with itself. Rectangles that
        // merely share an edge don't intersect, so areas may touch.
        for (size_t j = i + 1; j < areas.size(); ++j)
            EXPECT_FALSE (areas[i].second.intersects (areas[j].second)) << areas[i].first << " and " << areas[j].first;
    }
}

TEST_F (KeyEditorFixture, EveryParameterHasExactlyOneControlThatMovesItAndFollowsIt)
{
    const auto& parameters = keySpec().parameters;
    // Fatal, because the loops below index the layout's places by the parameters' count.
    ASSERT_EQ (parameters.size(), (size_t) Editor::numControls);
    // Compares pointers, not texts: the layout and the spec must refer to the same ID object. The
    // checks further down rely on that to tell the moved parameter from the others.
    for (size_t i = 0; i < parameters.size(); ++i)
        EXPECT_EQ (Editor::kPlaces[i].parameterID, parameters[i].id) << "the layout lists the parameters in their order";

    for (const auto& definition : parameters)
    {
        const auto& id = *definition.id;
        auto& slider = editor->control (id).slider;
        EXPECT_DOUBLE_EQ (slider.getMinimum(), definition.min) << id;
        EXPECT_DOUBLE_EQ (slider.getMaximum(), definition.max) << id;

        // The control moves its parameter and no other.
        std::vector<float> before;
        // Taken anew for each parameter, since every pass leaves its own parameter at its minimum
        // and the later ones start from there.
        for (const auto& other : parameters)
            before.push_back (value (*other.id));
        const auto moved = movedValue (definition);
        ASSERT_NE (moved, value (id)) << id;
        // The synchronous notification runs the slider's listeners before setValue returns, so the
        // parameters can be read on the next line.
        slider.setValue (moved, juce::sendNotificationSync);
        for (size_t j = 0; j < parameters.size(); ++j)
            EXPECT_FLOAT_EQ (value (*parameters[j].id), parameters[j].id == definition.id ? moved : before[j])
                << "moving the " << id << " control";

        // The host's change reaches this control and no other.
        std::vector<double> shown;
        // Read after the slider was moved, so this control's entry holds the moved value and the
        // others' what they must still show once the host has set this one to its minimum.
        for (const auto& place : Editor::kPlaces)
            shown.push_back (editor->control (*place.parameterID).slider.getValue());
        set (id, definition.min);
        for (size_t j = 0; j < parameters.size(); ++j)
        {
            const auto& other = editor->control (*Editor::kPlaces[j].parameterID).slider;
            EXPECT_DOUBLE_EQ (other.getValue(), Editor::kPlaces[j].parameterID == definition.id ? definition.min : shown[j])
                << "the host moving " << id << ", the " << *Editor::kPlaces[j].parameterID << " control";
        }
    }

    // A freshly opened editor shows the values in effect.
    set (keyID, 10.0f);
    set (mixID, 25.0f);
    // The new editor is built before reset deletes the old one, so for a moment two are attached
    // to the processor. It has to take its values from the parameters, as neither change was made
    // through it.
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
    // The order matters: the cases share one editor, and an entry that is refused must leave what
    // the case before it set. So "H" still shows F# from " Gb ", and "L-5" and "left" still show
    // R40 from "40". Numbers outside the range are taken at its nearest end: 99 becomes 12 dB,
    // L140 becomes L100.
    const Case cases[] = {
        { &keyID, "d#", "Eb" },          { &keyID, " Gb ", "F#" },          { &keyID, "H", "F#" },
        { &keyID, "c", "C" },            { &scaleID, "harmonic minor", "Harmonic Minor" },
        { &scaleID, "lydian", "Harmonic Minor" },                           { &hiStepID, "Octave", "Octave" },
        { &loVolID, "-6.5 dB", "-6.50 dB" }, { &loVolID, "-12", "-12.00 dB" }, { &loVolID, "loud", "-12.00 dB" },
        { &loVolID, "nan", "-12.00 dB" }, { &loVolID, "3 dB louder", "-12.00 dB" }, { &loVolID, "99", "12.00 dB" },
        { &mixID, "37.5 %", "37.50 %" },  { &mixID, "", "37.50 %" },
        // A place by its side and amount, or as a number (negative: left).
        { &loPanID, "L40", "L40" },       { &loPanID, "r25", "R25" },         { &loPanID, " c ", "C" },
        { &loPanID, "-40", "L40" },       { &loPanID, "40", "R40" },          { &loPanID, "L-5", "R40" },
        { &loPanID, "left", "R40" },      { &v4PanID, "L140", "L100" },
        // Formant in semitones, with or without its unit.
        { &v3FormantID, "-3 st", "-3.00 st" }, { &v3FormantID, "4.5", "4.50 st" }, { &v3FormantID, "13", "12.00 st" },
        { &v3FormantID, "up", "12.00 st" },
        { &humanizeID, "35 %", "35.00 %" }, { &v3StepID, "3rd above", "3rd above" }, { &v4StepID, "unison", "Unison" },
        { &v4StepID, "3rd", "Unison" },   { &harmonyID, "midi chord", "MIDI Chord" }, { &latchID, "on", "On" },
    };
    for (const auto& c : cases)
    {
        type (*c.id, c.typed);
        auto& readout = editor->control (*c.id).readout;
        editor->showReadout (readout); // as pointing at it again does
        EXPECT_EQ (readout.getText(), c.shown) << "typed \"" << c.typed << "\"";
        readout.setVisible (false);
    }
    // The read-outs could show the right text over a wrong value, so the parameters are checked
    // too. Each holds the last entry accepted for it, a choice as its index: "unison" is 8 for
    // voice 4, and "midi chord" is 2.
    EXPECT_FLOAT_EQ (value (keyID), 0.0f);
    EXPECT_FLOAT_EQ (value (scaleID), 2.0f);
    EXPECT_FLOAT_EQ (value (loVolID), 12.0f);
    EXPECT_FLOAT_EQ (value (mixID), 37.5f);
    EXPECT_FLOAT_EQ (value (loPanID), 40.0f);
    EXPECT_FLOAT_EQ (value (v4PanID), -100.0f);
    EXPECT_FLOAT_EQ (value (v3FormantID), 12.0f);
    EXPECT_FLOAT_EQ (value (v4StepID), 8.0f);
    EXPECT_FLOAT_EQ (value (harmonyID), 2.0f);
    EXPECT_FLOAT_EQ (value (latchID), 1.0f);
}

TEST_F (KeyEditorFixture, ReadOutsShowPlacesSemitonesAndChoicesAndChoicesShowTheirValueWithoutHovering)
{
    struct Case
    {
        const juce::String* id;
        float value;
        const char* shown;
    };
    // Choices are given by index, and an index means different steps for different voices: 1 is
    // "Octave below" for voice 4, while 2 is a plain "4th" for the low voice, with no direction in
    // its text.
    const Case cases[] = {
        { &loPanID, -40, "L40" },         { &hiPanID, 0, "C" },              { &v3PanID, 40, "R40" },
        { &v4PanID, -100, "L100" },       { &loFormantID, -3, "-3.00 st" },  { &v4FormantID, 12, "12.00 st" },
        { &humanizeID, 25, "25.00 %" },   { &v3VolID, -6, "-6.00 dB" },      { &v3StepID, 10, "3rd above" },
        { &v4StepID, 1, "Octave below" }, { &loStepID, 2, "4th" },           { &keyID, 3, "Eb" },
        { &scaleID, 3, "Dorian" },        { &harmonyID, 1, "MIDI Notes" },   { &latchID, 1, "On" },
    };
    for (const auto& c : cases)
    {
        // The host's change, with no read-out shown: a choice's value under its caption follows.
        set (*c.id, c.value);
        auto& control = editor->control (*c.id);
        // Checked before showReadout is called, so that the value can't owe its text to the
        // read-out being shown.
        if (keySpec().find (*c.id)->kind == ParameterSpec::Kind::choice)
            EXPECT_EQ (control.value->getText(), c.shown) << *c.id;
        editor->showReadout (control.readout);
        EXPECT_EQ (control.readout.getText(), c.shown) << *c.id;
        control.readout.setVisible (false);
    }
}

TEST_F (KeyEditorFixture, NotesReadOutSpellsTheSungNoteAndEachVoiceOnInTheKey)
{
    // fromUTF8 is needed because a juce::String built straight from a char pointer expects plain
    // ASCII.
    const auto none = juce::String::fromUTF8 ("\xe2\x80\x93");
    EXPECT_EQ (notes(), (Notes { { "Sung", none }, { "Low", none }, { "High", none } }))
        << "no notes before the first, even unprepared; voices 3 and 4 are Off";
    EXPECT_EQ (editor->keyLabel().getText(), "C Major");

    // Eb major, a sixth below and a third above: C is harmonised by Eb on both sides, not D#.
    set (keyID, 3.0f);
    // C is the sixth degree of Eb major. A third above counts C, D, Eb and lands on Eb4; a sixth
    // below counts C, Bb, Ab, G, F, Eb and lands on Eb3. The D sung first must be gone from the
    // read-out by the end.
    sing ({ 62, 60 });
    EXPECT_EQ (notes(), (Notes { { "Sung", "C4" }, { "Low", "Eb3" }, { "High", "Eb4" } }));
    EXPECT_EQ (editor->keyLabel().getText(), "Eb Major");

    // Voice 4 an octave below, voice 3 still Off; then voice 3 a fifth above as well.
    set (v4StepID, 1.0f);
    sing ({ 62, 60 });
    EXPECT_EQ (notes(), (Notes { { "Sung", "C4" }, { "Low", "Eb3" }, { "High", "Eb4" }, { "Voice 4", "C3" } }));
    set (v3StepID, 12.0f);
    sing ({ 62, 60 });
    EXPECT_EQ (notes(), (Notes { { "Sung", "C4" }, { "Low", "Eb3" }, { "High", "Eb4" }, { "Voice 3", "G4" }, { "Voice 4", "C3" } }));

    // E major: E is harmonised by G# and B; voice 4 turned Off leaves the read-out.
    set (keyID, 4.0f);
    set (v4StepID, 0.0f);
    sing ({ 64 });
    EXPECT_EQ (notes(), (Notes { { "Sung", "E4" }, { "Low", "G#3" }, { "High", "G#4" }, { "Voice 3", "B4" } }));
}

TEST_F (KeyEditorFixture, ReadOutShowsTheKeyboardsModeAndTheKeysHeld)
{
    set (harmonyID, 1.0f);
    set (keyID, 3.0f); // Eb major: the keys are spelled in it
    editor->refreshNotes();
    EXPECT_EQ (editor->keyLabel().getText(), "MIDI Notes: no keys held");

    juce::MidiBuffer keys;
    // With C4 as note 60, these are Eb3, G3 and Bb3. They start at sample 10 of the single block
    // and get no note-off, so they are still held when the read-out is refreshed. The input is
    // silent: keys are listed without anything being sung.
    for (const auto note : { 51, 55, 58 })
        keys.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 10);
    processor.prepareToPlay (48000.0, 512);
    runInBlocks (processor, { std::vector<float> (512), std::vector<float> (512) }, { 512 }, keys);
    editor->refreshNotes();
    EXPECT_EQ (editor->keyLabel().getText(), "MIDI Notes: Eb3 G3 Bb3");

    // The keys were never released, so the label must follow the mode and not merely whether keys
    // are held.
    set (harmonyID, 0.0f);
    editor->refreshNotes();
    EXPECT_EQ (editor->keyLabel().getText(), "Eb Major");
}

TEST_F (KeyEditorFixture, SnapshotShowsThePictureTheKnobsAndTheNotes)
{
    set (keyID, 3.0f);
    set (scaleID, 0.0f);
    // Voices 3 and 4 are turned on so that every note column has a name to show: the ink count at
    // the end goes through all the columns, and an empty one would fail it.
    set (v3StepID, 12.0f);
    set (v4StepID, 1.0f);
    sing ({ 60 });
    auto& readout = editor->control (hiVolID).readout;
    editor->showReadout (readout);

    // At scale 1 a pixel of the image is a point of the editor, so the components' bounds serve
    // below as pixel positions.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto file = juce::File (HARLOX_TEST_OUTPUT_DIR).getChildFile ("key-editor-snapshot.png");
    // FileOutputStream writes on at the end of an existing file, so a snapshot left by an earlier
    // run has to go first.
    file.deleteFile();
    {
        // The inner scope closes the stream, and so flushes the file, before the checks that
        // follow.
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

    // White ink of each note's name in its column of the panel, and of each choice's value.
    std::vector<juce::Rectangle<int>> texts;
    for (int column = 0; column < Editor::numNoteColumns; ++column)
        texts.push_back (editor->noteLabel (column).getBounds());
    // Only choices have a value label; for the other controls the pointer is null and the place is
    // skipped.
    for (const auto& place : Editor::kPlaces)
        if (const auto& value = editor->control (*place.parameterID).value)
            texts.push_back (value->getBounds());
    for (const auto& area : texts)
    {
        int white = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                white += near (image.getPixelAt (x, y), 255, 255, 255, 40) ? 1 : 0;
        // Asks only that there is more than a speck of white in the area. Which letters are drawn
        // is left to the tests that compare the labels' texts.
        EXPECT_GT (white, 20) << area.toString();
    }
}
