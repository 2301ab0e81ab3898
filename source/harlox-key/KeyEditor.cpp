#include "KeyEditor.h"

#include "KeyBinaryData.h"

using Editor = ZuHarloxKeyAudioProcessorEditor;

const Editor::Place Editor::kPlaces[numControls] = {
    { &keyID, Kind::largeKnob, { 60, 150, 96, 96 } },
    { &scaleID, Kind::largeKnob, { 444, 150, 96, 96 } },
    { &loStepID, Kind::largeKnob, { 22, 330, 138, 138 } },
    { &loVolID, Kind::smallKnob, { 182, 370, 63, 63 } },
    { &hiStepID, Kind::largeKnob, { 440, 330, 138, 138 } },
    { &hiVolID, Kind::smallKnob, { 356, 370, 63, 63 } },
    { &inputID, Kind::slider, { 20, 640, 174, 17 } },
    { &mixID, Kind::slider, { 213, 640, 174, 17 } },
    { &outputID, Kind::slider, { 406, 640, 174, 17 } },
};

const juce::Rectangle<int> Editor::kNotePanel { 180, 140, 240, 122 };

namespace
{
bool isChoice (const Editor::Place& place) { return place.kind == Editor::Kind::largeKnob; }

// A choice's read-out is wider than its knob, so that "Harmonic Minor" fits.
juce::Rectangle<int> readoutBounds (const Editor::Place& place)
{
    const auto above = Readouts::boundsAbove (place.bounds);
    return isChoice (place) ? above.withSizeKeepingCentre (juce::jmax (above.getWidth(), 130), above.getHeight()) : above;
}

const juce::String kNoNote = juce::String::fromUTF8 ("\xe2\x80\x93");
} // namespace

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
        juce::LookAndFeel* lookAndFeels[] = { &largeKnobLookAndFeel, &smallKnobLookAndFeel, &horizontalSliderLookAndFeel };
        Readouts::addControl (*this, c.slider, c.readout, c.hoverArea, style, *lookAndFeels[(int) place.kind]);
        // Screen readers and hosts' accessibility name a control as the host names its parameter.
        c.slider.setTitle (parameter (i).getName (64));
        c.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState,
                                                                                               *place.parameterID, c.slider);
        c.slider.addListener (this);
    }

    for (auto* label : { &notes[0], &notes[1], &notes[2], &key })
    {
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }
    for (auto& note : notes)
        note.setFont (juce::Font (28.0f, juce::Font::bold));
    key.setFont (juce::Font (16.0f));
    key.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.85f));

    refreshNotes();
    setSize (600, 700);
    startTimerHz (20);
}

Editor::~ZuHarloxKeyAudioProcessorEditor()
{
    stopTimer();
    for (auto& c : controls)
    {
        c->slider.removeListener (this);
        c->slider.setLookAndFeel (nullptr);
    }
}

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
        c.hoverArea.setBounds (c.readout.getBounds());
    }

    // Three columns under the captions the picture draws: low voice, note heard, high voice.
    auto panel = kNotePanel.withTrimmedTop (30);
    auto row = panel.removeFromTop (44);
    const auto column = row.getWidth() / 3;
    for (auto& note : notes)
        note.setBounds (row.removeFromLeft (column));
    key.setBounds (panel.withTrimmedTop (6).withHeight (24));
}

void Editor::sliderValueChanged (juce::Slider*)
{
    updateReadouts();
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
        if (c.readout.isVisible() || c.slider.isMouseOver (false) || c.slider.isMouseButtonDown (false))
            c.readout.setText (readoutText (i), juce::dontSendNotification);
    }
}

void Editor::showReadout (ZuReadoutLabel& label)
{
    // Visible first, so that a read-out hidden while its value changed (typed, say) is refreshed too.
    label.setVisible (true);
    if (! label.isBeingEdited())
        updateReadouts();
    label.toFront (false);
}

void Editor::readoutTyped (juce::Slider& slider, const juce::String& text)
{
    for (size_t i = 0; i < controls.size(); ++i)
        if (&controls[i]->slider == &slider)
            if (const auto value = keySpec().typedValue (*keySpec().find (*kPlaces[i].parameterID), text))
                slider.setValue (*value, juce::sendNotificationSync);
}

void Editor::refreshNotes()
{
    const auto keyIndex = juce::roundToInt (valueTreeState.getRawParameterValue (keyID)->load());
    const auto scaleIndex = juce::jlimit (0, KeyHarmony::numScales - 1,
                                          juce::roundToInt (valueTreeState.getRawParameterValue (scaleID)->load()));
    const int playing[] = { voices.getVoiceNote (0), voices.getSungNote(), voices.getVoiceNote (1) };

    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto name = juce::String (KeyHarmony::noteName (playing[i], keyIndex, (KeyHarmony::Scale) scaleIndex));
        const auto text = name.isEmpty() ? kNoNote : name;
        if (notes[i].getText() != text)
            notes[i].setText (text, juce::dontSendNotification);
    }

    // The key and scale, or where a keyboard steers the voices, its mode and the keys it holds.
    auto keyText = valueTreeState.getParameter (keyID)->getCurrentValueAsText() + " "
                 + valueTreeState.getParameter (scaleID)->getCurrentValueAsText();
    if (juce::roundToInt (valueTreeState.getRawParameterValue (harmonyID)->load()) != 0)
    {
        juce::StringArray held;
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
