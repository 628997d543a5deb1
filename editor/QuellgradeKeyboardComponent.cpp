/*
 * Draws one octave of keys coloured from the scale and turns clicks into degree toggles. A press
 * opens a change gesture on the pitch class's enable parameter. A clean release toggles the degree
 * through the Scale's setters and posts the gesture's end behind them, while drags and off-key
 * releases end it at once. Pitch classes become degrees by subtracting the clamped root, and both
 * drawing and toggling index the scale's arrays by degree.
 */
#include "QuellgradeKeyboardComponent.h"

#include "MidiLearnRightClickMenu.h"

#include <Definitions.h>
#include <ScaleWithListener.h>

// For each pitch class, where a white key's degree number is centred, as a fraction of the key's
// width.
const float QuellgradeKeyboardComponent::scaleDegreeCenterX[12] = { 0.30f, 0.0f, 0.50f, 0.0f, 0.70f, 0.28f,
                                                                    0.0f,  0.45f, 0.0f, 0.58f, 0.0f, 0.75f };

QuellgradeKeyboardComponent::QuellgradeKeyboardComponent (juce::MidiKeyboardState* state,
                                                          korvel::CommonObjects* objects, korvel::Scale* s)
    : korvel::Keyboard (*state), korvel::ParameterRegisteredObject (objects), registry (objects)
{
    // The scale passed in wins over the registry's "ScaleModel". Without a registry there are no
    // parameters, so clicks toggle degrees but open no gestures.
    if (registry != nullptr)
    {
        parameters = registry->getObject<korvel::KorvelParameters> ("Parameters");
        scale = s != nullptr ? s : registry->getObject<korvel::Scale> ("ScaleModel");
    }
    else
    {
        scale = s;
    }
}

QuellgradeKeyboardComponent::~QuellgradeKeyboardComponent()
{
    // A host must never be left inside a gesture, whatever happened to the writes it framed.
    for (auto* parameter : gesturesEnding)
        parameter->endChangeGesture();
    // An open gesture is ended directly here, since a posted end would find the weak reference
    // gone.
    if (gestureOpen)
        endGesture (false);

    if (learnMenuBox != nullptr)
        learnMenuBox->dismiss();
}

void QuellgradeKeyboardComponent::resized()
{
    korvel::Keyboard::resized();
}

int QuellgradeKeyboardComponent::degreeOf (int pitchClass) const
{
    // The double modulo keeps results in 0..11: root 9 and pitch class 2 give -7, then 5.
    const int root = scale != nullptr ? juce::jlimit (0, 11, scale->getRoot()) : 0;
    return ((pitchClass - root) % 12 + 12) % 12;
}

juce::AudioProcessorParameter* QuellgradeKeyboardComponent::enableParameterFor (int pitchClass) const
{
    // The -1 held before any press maps to no parameter, so gesture calls for it are skipped.
    if (parameters == nullptr || pitchClass < 0 || pitchClass > 11)
        return nullptr;
    return parameters->getAudioProcessorParameter (modules::MODULE_SCALE,
                                                   korvel::ScaleWithListener::TOGGLE_PARAMETER_NAMES[pitchClass]);
}

void QuellgradeKeyboardComponent::endGesture (bool afterPostedWrites)
{
    gestureOpen = false;
    auto* parameter = enableParameterFor (pressedPitchClass);
    if (parameter == nullptr)
        return;

    if (! afterPostedWrites)
    {
        parameter->endChangeGesture();
        return;
    }

    // The scale's setters post their writes; ending the gesture behind them keeps them inside it.
    gesturesEnding.push_back (parameter);
    // If the keyboard is gone when this runs, its destructor has already ended the gesture from
    // gesturesEnding.
    juce::WeakReference<QuellgradeKeyboardComponent> weak (this);
    juce::MessageManager::callAsync ([weak, parameter]
    {
        if (auto* self = weak.get())
        {
            auto& pending = self->gesturesEnding;
            // Ending only a still-pending entry keeps the destructor and this callback from both
            // ending it.
            if (auto it = std::find (pending.begin(), pending.end(), parameter); it != pending.end())
            {
                pending.erase (it);
                parameter->endChangeGesture();
            }
        }
    });
}

//==============================================================================
bool QuellgradeKeyboardComponent::mouseDownOnKey (int midiNoteNumber, const juce::MouseEvent& e)
{
    // The pitch class is the note modulo 12, so 61 gives 1.
    mouseDownForScaleDegree (e, midiNoteNumber % 12);
    return true;
}

void QuellgradeKeyboardComponent::mouseUpOnKey (int midiNoteNumber, const juce::MouseEvent& e)
{
    juce::ignoreUnused (midiNoteNumber);
    // A right-click press opened the menu and no gesture, so its release does nothing.
    if (e.mods.isPopupMenu())
        return;
    if (e.mouseWasDraggedSinceMouseDown())
    {
        // A drag toggles nothing, but the gesture its press began must not stay open.
        if (gestureOpen)
            endGesture (false);
        return;
    }
    // Toggles the pitch class stored at the press, whichever key is under the release.
    mouseUpForScaleDegree (pressedPitchClass);
}

void QuellgradeKeyboardComponent::mouseUp (const juce::MouseEvent& e)
{
    korvel::Keyboard::mouseUp (e);
    // A release off the keys reaches no key handler; the press's gesture still ends.
    if (gestureOpen && ! e.mods.isPopupMenu())
        endGesture (false);
}

void QuellgradeKeyboardComponent::mouseDownForScaleDegree (const juce::MouseEvent& e, int pitchClass)
{
    // Closes any gesture still open so that begin and end calls stay paired.
    if (gestureOpen)
        endGesture (false);

    if (e.mods.isPopupMenu())
    {
        showMidiLearnMenu (pitchClass);
        return;
    }

    if (scale == nullptr)
        return;

    pressedPitchClass = pitchClass;
    if (auto* parameter = enableParameterFor (pitchClass))
        parameter->beginChangeGesture();
    // Set even when no parameter was found; endGesture then only clears it.
    gestureOpen = true;
}

void QuellgradeKeyboardComponent::mouseUpForScaleDegree (int pitchClass)
{
    if (scale == nullptr || pitchClass < 0)
        return;

    // A tuning of 0 turns the degree on at -50 and names the scale "Custom". A tuning of -50 flips
    // enabled and returns to 0. Any other value only flips enabled. So repeated clicks on a zero
    // degree go on at -50, then off at 0.
    const int d = degreeOf (pitchClass);
    const float t = scale->tuningValues[(size_t) d];
    if (t == 0.0f)
    {
        if (! scale->tuningEnabled[(size_t) d])
            scale->setTuningEnabled (d, true);
        scale->setTuningValue (d, -50.0f);
        if (scale->name != "Custom")
            scale->setName ("Custom");
    }
    else
    {
        scale->setTuningEnabled (d, ! scale->tuningEnabled[(size_t) d]);
        if (t == -50.0f)
            scale->setTuningValue (d, 0.0f);
    }

    if (gestureOpen)
        endGesture (true);
}

//==============================================================================
void QuellgradeKeyboardComponent::drawDegreeNumber (juce::Graphics& g, int note, juce::Rectangle<float> box,
                                                    juce::Colour colour)
{
    if (scale == nullptr)
        return;

    // Draws the degree's rank among the in-scale degrees: with degrees 0, 2 and 4 in the scale,
    // degree 4 draws 3. Nothing is drawn for an out-of-scale degree or when all twelve are in.
    const int d = ((note - juce::jlimit (0, 11, scale->getRoot())) % 12 + 12) % 12;
    const auto& inScale = scale->notesInScale;
    const bool all = std::all_of (inScale.begin(), inScale.end(), [] (bool b) { return b; });
    if (! inScale[(size_t) d] || all)
        return;

    const int count = (int) std::count (inScale.begin(), inScale.begin() + d + 1, true);
    if (count == 0)
        return;

    auto font = korvel::Fonts::getInstance()->regular;
    // The font height is a fifth of the key width, at least 7, so a key width of 60 gives 12.
    font.setHeight (juce::jmax (7.0f, 0.2f * getKeyWidth()));
    g.setFont (font);
    g.setColour (colour);
    box = box.withTrimmedTop (font.getHeight() / 2.0f);
    if (box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
        return;
    g.drawText (juce::String (count), box, juce::Justification::centredTop, false);
}

void QuellgradeKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                                 bool, juce::Colour lineColour, juce::Colour textColour)
{
    // With no scale, the base key drawing is used and no number is drawn.
    if (scale == nullptr)
    {
        korvel::Keyboard::drawWhiteNote (note, g, area, isDown, false, lineColour, textColour);
        return;
    }

    // An enabled degree that detunes this note gets the accent and a white number. An in-scale
    // degree gets a light tint unless all twelve are in. Anything else gets the base drawing.
    const int d = ((note - juce::jlimit (0, 11, scale->getRoot())) % 12 + 12) % 12;
    const bool enabled = scale->tuningEnabled[(size_t) d];
    const bool inScale = scale->notesInScale[(size_t) d];
    const bool all = std::all_of (scale->notesInScale.begin(), scale->notesInScale.end(), [] (bool b) { return b; });
    const float detune = scale->getDetuneFromMidiNote (note);

    juce::Colour numberColour = juce::Colours::black;
    if (enabled && detune != 0.0f)
    {
        g.setColour (korvel::Colours::accent);
        g.fillRect (area);
        g.setColour (juce::Colours::black);
        g.drawRoundedRectangle (area, 0.0f, 0.75f);
        numberColour = juce::Colours::white;
    }
    else if (inScale && ! all)
    {
        g.setColour (korvel::Colours::accent.interpolatedWith (juce::Colours::white, 0.75f));
        g.fillRect (area);
        g.setColour (juce::Colours::black);
        g.drawRoundedRectangle (area, 0.0f, 0.75f);
    }
    else
    {
        korvel::Keyboard::drawWhiteNote (note, g, area, isDown, false, lineColour, textColour);
    }

    // The box is a third of the key wide, centred at the table's fraction truncated to whole
    // pixels: a 60-wide key at 0.5 gives a 20-wide box starting at x + 20.
    const float boxWidth = area.getWidth() / 3.0f;
    const float x0 = area.getX() + (float) (int) (scaleDegreeCenterX[note % 12] * area.getWidth());
    drawDegreeNumber (g, note, { x0 - boxWidth / 2.0f, area.getY(), boxWidth, area.getHeight() }, numberColour);
}

void QuellgradeKeyboardComponent::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                                 bool, juce::Colour noteFillColour)
{
    const float h = area.getHeight();
    // The body runs from 15% of the key height above y 0 down to the key's bottom: h 100 gives y
    // -15 and a height of bottom + 15.
    const juce::Rectangle<float> shape (area.getX(), -0.15f * h, area.getWidth(), area.getBottom() + 0.15f * h);

    juce::Colour fill = isDown ? noteFillColour.brighter() : noteFillColour;
    juce::Colour numberColour = juce::Colours::white;
    if (scale != nullptr)
    {
        const int d = ((note - juce::jlimit (0, 11, scale->getRoot())) % 12 + 12) % 12;
        const bool all = std::all_of (scale->notesInScale.begin(), scale->notesInScale.end(), [] (bool b) { return b; });
        // Accent when the degree is enabled with a non-zero stored tuning; otherwise a lighter
        // tint and a black number for in-scale degrees, unless all twelve are in.
        if (scale->tuningEnabled[(size_t) d] && scale->tuningValues[(size_t) d] != 0.0f)
            fill = korvel::Colours::accent;
        else if (scale->notesInScale[(size_t) d] && ! all)
            fill = korvel::Colours::accent.interpolatedWith (juce::Colours::white, 0.6f), numberColour = juce::Colours::black;
    }

    g.setColour (fill);
    g.fillRoundedRectangle (shape, 0.15f * h);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (shape, 0.15f * h, 0.75f);
    g.drawLine (area.getX(), area.getY(), area.getRight(), area.getY(), 0.75f);

    drawDegreeNumber (g, note, juce::Rectangle<float>::leftTopRightBottom (area.getX() + 1.0f, area.getY(),
                                                                            area.getRight(), area.getBottom()),
                      numberColour);
}

//==============================================================================
void QuellgradeKeyboardComponent::showMidiLearnMenu (int pitchClass)
{
    // Reached only from a right-click press, which opens no gesture.
    MidiLearnRightClickMenu::show (*this, pitchClass);
}
