/*
 * Lays out and drives the plugin's window from one table, kPlaces, whose index is shared by the
 * controls array, so a control, its parameter and its place are always found by the same number.
 * Values come in two ways: a slider's change, by hand or through its parameter attachment, calls
 * sliderValueChanged, which rewrites read-outs and choice labels at once; the notes, key and held
 * chord are polled by a timer. The constructor must create every control before a listener call,
 * resized() or updateValues() can run, because these walk the whole array without checking for
 * empty entries.
 */
#include "KeyEditor.h"

#include "KeyBinaryData.h"

#include <algorithm>

using Editor = ZuHarloxKeyAudioProcessorEditor;

namespace
{
// The voices' strips, 232 apart from x = 24 (0 low, 1 high, 2 and 3 voices 3 and 4): the step knob
// on top, then level, pan and formant side by side.
constexpr int stripLeft (int voice) { return 24 + 232 * voice; }
// Centred over the strip's middle column: for voice 3 the strip starts at 720, so this knob spans
// 780 to 876 and its centre, 828, is also that of column 1 below.
juce::Rectangle<int> stepKnob (int voice) { return { stripLeft (voice) + 60, 214, 96, 96 }; }
// The last knob, voice 3 and column 2, starts at 720 + 8 + 144 = 872 and ends at 928, inside the
// 960-wide window.
juce::Rectangle<int> stripKnob (int voice, int column) { return { stripLeft (voice) + 8 + 72 * column, 400, 56, 56 }; }
} // namespace

// Holds the addresses of the ID strings, not their text, so the table does not depend on those
// strings being constructed first. It needs exactly numControls full entries: the constructor
// follows the ID pointer of each one.
const Editor::Place Editor::kPlaces[numControls] = {
    { &keyID, Kind::largeKnob, { 686, 46, 80, 80 } },
    { &scaleID, Kind::largeKnob, { 826, 46, 80, 80 } },
    { &loStepID, Kind::largeKnob, stepKnob (0) },
    { &loVolID, Kind::smallKnob, stripKnob (0, 0) },
    { &hiStepID, Kind::largeKnob, stepKnob (1) },
    { &hiVolID, Kind::smallKnob, stripKnob (1, 0) },
    { &inputID, Kind::slider, { 380, 550, 174, 17 } },
    { &mixID, Kind::slider, { 571, 550, 174, 17 } },
    { &outputID, Kind::slider, { 762, 550, 174, 17 } },
    { &v3StepID, Kind::largeKnob, stepKnob (2) },
    { &v3VolID, Kind::smallKnob, stripKnob (2, 0) },
    { &v4StepID, Kind::largeKnob, stepKnob (3) },
    { &v4VolID, Kind::smallKnob, stripKnob (3, 0) },
    { &loPanID, Kind::smallKnob, stripKnob (0, 1) },
    { &hiPanID, Kind::smallKnob, stripKnob (1, 1) },
    { &v3PanID, Kind::smallKnob, stripKnob (2, 1) },
    { &v4PanID, Kind::smallKnob, stripKnob (3, 1) },
    { &loFormantID, Kind::smallKnob, stripKnob (0, 2) },
    { &hiFormantID, Kind::smallKnob, stripKnob (1, 2) },
    { &v3FormantID, Kind::smallKnob, stripKnob (2, 2) },
    { &v4FormantID, Kind::smallKnob, stripKnob (3, 2) },
    { &humanizeID, Kind::smallKnob, { 296, 530, 56, 56 } },
    { &harmonyID, Kind::smallKnob, { 56, 530, 56, 56 } },
    { &latchID, Kind::smallKnob, { 186, 530, 56, 56 } },
};

const juce::Rectangle<int> Editor::kNotePanel { 296, 16, 340, 136 };

namespace
{
// The result of find() is used unchecked, so each ID in kPlaces must be in keySpec().
bool isChoice (const Editor::Place& place) { return keySpec().find (*place.parameterID)->kind == ParameterSpec::Kind::choice; }

// Stands in a column whose note has no name. The text is not ASCII, hence fromUTF8.
const juce::String kNoNote = juce::String::fromUTF8 ("\xe2\x80\x93");
// Indexed like notes and kOffSteps, so a further voice needs an entry in both tables.
const char* const kNoteCaptions[Editor::numNoteColumns] = { "Sung", "Low", "High", "Voice 3", "Voice 4" };
// Per column, the step of a voice that can be Off (its first choice); the low and high voices always sing.
const juce::String* const kOffSteps[Editor::numNoteColumns] = { nullptr, nullptr, nullptr, &v3StepID, &v4StepID };
} // namespace

// A choice's read-out is wider than its knob, so that "Harmonic Minor" fits; a small knob's, so that "-60.00 dB" does.
juce::Rectangle<int> Editor::readoutBounds (const Place& place)
{
    const auto above = Readouts::boundsAbove (place.bounds);
    return above.withSizeKeepingCentre (juce::jmax (above.getWidth(), isChoice (place) ? 130 : 70), above.getHeight());
}

// Under the caption the picture draws below the knob.
juce::Rectangle<int> Editor::valueBounds (const Place& place)
{
    const auto readout = readoutBounds (place);
    // A step knob ends at y = 214 + 96 = 310, so its value takes 346 to 364, clear of the knobs at
    // 400. A small knob in the bottom row ends at 586, and its value at 636, just inside the
    // 640-high window.
    return { readout.getX(), place.bounds.getBottom() + (place.kind == Kind::largeKnob ? 36 : 32), readout.getWidth(), 18 };
}

// The slider is constructed before the read-out, so its constructor may keep the read-out's
// address but not use the object yet.
Editor::Control::Control (ZuReadoutOwner* owner)
    : slider (owner, &readout), readout (owner, &slider), hoverArea (owner, &readout)
{
}

Editor::ZuHarloxKeyAudioProcessorEditor (ZuHarloxKeyAudioProcessor& audioProcessor)
    : AudioProcessorEditor (audioProcessor),
      valueTreeState (audioProcessor.apvts),
      voices (audioProcessor.getVoices()),
      keyboard (audioProcessor)
{
    setTitle ("Harlox Key");

    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto& place = kPlaces[i];
        auto& c = *(controls[i] = std::make_unique<Control> (this));
        const auto style = place.kind == Kind::slider ? juce::Slider::LinearHorizontal : juce::Slider::RotaryVerticalDrag;
        // In the order of Kind's enumerators, since the kind is the index.
        juce::LookAndFeel* lookAndFeels[] = { &largeKnobLookAndFeel, &smallKnobLookAndFeel, &horizontalSliderLookAndFeel };
        Readouts::addControl (*this, c.slider, c.readout, c.hoverArea, style, *lookAndFeels[(int) place.kind]);
        // Screen readers and hosts' accessibility name a control as the host names its parameter.
        c.slider.setTitle (parameter (i).getName (64));
        c.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState,
                                                                                               *place.parameterID, c.slider);
        // Added only after the attachment has set the slider's first value: that would otherwise
        // call sliderValueChanged while later entries of controls are still null.
        c.slider.addListener (this);
    }

    auto style = [this] (juce::Label& label, float size, int fontStyle, float alpha)
    {
        label.setJustificationType (juce::Justification::centred);
        label.setFont (juce::Font (size, fontStyle));
        label.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (alpha));
        label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    };
    for (size_t i = 0; i < controls.size(); ++i)
        if (isChoice (kPlaces[i]))
            style (*(controls[i]->value = std::make_unique<juce::Label>()), 15.0f, juce::Font::plain, 0.9f);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        style (noteCaptions[i], 12.0f, juce::Font::bold, 0.85f);
        noteCaptions[i].setText (kNoteCaptions[i], juce::dontSendNotification);
        style (notes[i], 26.0f, juce::Font::bold, 1.0f);
    }
    style (key, 16.0f, juce::Font::plain, 0.85f);

    // The attachments set their values before this object listened, so the choice labels are
    // filled here. refreshNotes then hides the columns of voices that are Off, and setSize calls
    // resized(), which places everything.
    updateValues();
    refreshNotes();
    setSize (editorWidth, editorHeight);
    startTimerHz (20);
}

// Each Control declares its attachment last, so it is destroyed before the slider it refers to;
// keep that order.
Editor::~ZuHarloxKeyAudioProcessorEditor()
{
    stopTimer();
    for (auto& c : controls)
    {
        c->slider.removeListener (this);
        c->slider.setLookAndFeel (nullptr);
    }
}

// An unknown ID stops a debug build; otherwise the first control is returned, as a reference has
// to refer to something.
Editor::Control& Editor::control (const juce::String& parameterID)
{
    for (size_t i = 0; i < controls.size(); ++i)
        if (*kPlaces[i].parameterID == parameterID)
            return *controls[i];
    jassertfalse;
    return *controls[0];
}

juce::RangedAudioParameter& Editor::parameter (size_t index) const
{
    return *valueTreeState.getParameter (*kPlaces[index].parameterID);
}

void Editor::paint (juce::Graphics& g)
{
    // The cache keeps the decoded picture, so a repaint need not decode it again.
    const auto image = juce::ImageCache::getFromMemory (KeyBinaryData::keybackground_png, KeyBinaryData::keybackground_pngSize);
    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat());
}

void Editor::resized()
{
    for (size_t i = 0; i < controls.size(); ++i)
    {
        auto& c = *controls[i];
        c.slider.setBounds (kPlaces[i].bounds);
        c.readout.setBounds (readoutBounds (kPlaces[i]));
        // Covers the read-out's place even while the read-out is hidden.
        c.hoverArea.setBounds (c.readout.getBounds());
        if (c.value != nullptr)
            c.value->setBounds (valueBounds (kPlaces[i]));
    }
    layoutNotes();
    // The panel spans y = 16 to 152, so this line takes 112 to 140, below the note columns, which
    // end at 104.
    key.setBounds (kNotePanel.withTrimmedTop (96).withTrimmedBottom (12).reduced (8, 0));
}

// The shown columns share the panel's width evenly, in their order.
void Editor::layoutNotes()
{
    const auto shown = (int) std::count_if (notes.begin(), notes.end(), [] (const juce::Label& l) { return l.isVisible(); });
    auto row = kNotePanel.reduced (8, 0).withTrimmedTop (12).withHeight (76);
    // With all five columns 324 / 5 gives 64 pixels each and 4 left over at the right; with three,
    // 108. The lower limit of 1 avoids a division by zero.
    const auto width = row.getWidth() / juce::jmax (1, shown);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        if (! notes[i].isVisible())
            continue;
        auto column = row.removeFromLeft (width);
        noteCaptions[i].setBounds (column.removeFromTop (18));
        notes[i].setBounds (column.withTrimmedTop (4).withHeight (44));
    }
}

void Editor::sliderValueChanged (juce::Slider*)
{
    updateReadouts();
    updateValues();
}

void Editor::updateValues()
{
    for (size_t i = 0; i < controls.size(); ++i)
        if (auto* value = controls[i]->value.get())
            if (const auto text = readoutText (i); value->getText() != text)
                value->setText (text, juce::dontSendNotification);
}

void Editor::timerCallback()
{
    refreshNotes();
}

juce::String Editor::readoutText (size_t index) const
{
    return keySpec().find (*kPlaces[index].parameterID)->readoutText ((float) controls[index]->slider.getValue());
}

void Editor::updateReadouts()
{
    for (size_t i = 0; i < controls.size(); ++i)
    {
        auto& c = *controls[i];
        // Read-outs skipped here may go stale while hidden; showReadout brings them up to date.
        if (c.readout.isVisible() || c.slider.isMouseOver (false) || c.slider.isMouseButtonDown (false))
            c.readout.setText (readoutText (i), juce::dontSendNotification);
    }
}

void Editor::showReadout (ZuReadoutLabel& label)
{
    // Visible first, so that a read-out hidden while its value changed (typed, say) is refreshed too.
    label.setVisible (true);
    // Label::setText closes an open text editor and drops what was typed, so a read-out being
    // edited is left alone.
    if (! label.isBeingEdited())
        updateReadouts();
    label.toFront (false);
}

void Editor::readoutTyped (juce::Slider& slider, const juce::String& text)
{
    // The slider is recognised by its address. Text that yields no value leaves it unchanged;
    // otherwise the synchronous notification updates the parameter and the read-outs before this
    // returns.
    for (size_t i = 0; i < controls.size(); ++i)
        if (&controls[i]->slider == &slider)
            if (const auto value = keySpec().typedValue (*keySpec().find (*kPlaces[i].parameterID), text))
                slider.setValue (*value, juce::sendNotificationSync);
}

void Editor::refreshNotes()
{
    const auto keyIndex = juce::roundToInt (valueTreeState.getRawParameterValue (keyID)->load());
    // Clamped because the index is cast to the Scale enum below.
    const auto scaleIndex = juce::jlimit (0, KeyHarmony::numScales - 1,
                                          juce::roundToInt (valueTreeState.getRawParameterValue (scaleID)->load()));
    const int playing[numNoteColumns] = { voices.getSungNote(), voices.getVoiceNote (0), voices.getVoiceNote (1),
                                          voices.getVoiceNote (2), voices.getVoiceNote (3) };

    auto columnsChanged = false;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // A voice whose step is Off has no column.
        const auto on = kOffSteps[i] == nullptr || juce::roundToInt (valueTreeState.getRawParameterValue (*kOffSteps[i])->load()) != 0;
        // The label's own visibility is the record of the last state, so the columns are laid out
        // again only when a voice is switched on or off.
        if (notes[i].isVisible() != on)
        {
            notes[i].setVisible (on);
            noteCaptions[i].setVisible (on);
            columnsChanged = true;
        }
        const auto name = juce::String (KeyHarmony::noteName (playing[i], keyIndex, (KeyHarmony::Scale) scaleIndex));
        const auto text = name.isEmpty() ? kNoNote : name;
        if (notes[i].getText() != text)
            notes[i].setText (text, juce::dontSendNotification);
    }
    if (columnsChanged)
        layoutNotes();

    // The key and scale, or where a keyboard steers the voices, its mode and the keys it holds.
    auto keyText = valueTreeState.getParameter (keyID)->getCurrentValueAsText() + " "
                 + valueTreeState.getParameter (scaleID)->getCurrentValueAsText();
    if (juce::roundToInt (valueTreeState.getRawParameterValue (harmonyID)->load()) != 0)
    {
        juce::StringArray held;
        // One copy is taken, so the whole loop tests the same chord; the names come out from the
        // lowest key to the highest.
        const auto chord = keyboard.getKeyboardChord();
        for (int n = 0; n < 128; ++n)
            if (chord.test ((size_t) n))
                held.add (KeyHarmony::noteName (n, keyIndex, (KeyHarmony::Scale) scaleIndex));
        keyText = valueTreeState.getParameter (harmonyID)->getCurrentValueAsText() + ": "
                + (held.isEmpty() ? juce::String ("no keys held") : held.joinIntoString (" "));
    }
    if (key.getText() != keyText)
        key.setText (keyText, juce::dontSendNotification);
}
