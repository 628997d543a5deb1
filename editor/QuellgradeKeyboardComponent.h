#pragma once

#include <korvel_juce_gui/korvel_juce_gui.h>

#include <Scale.h>

class MidiLearnRightClickMenu;

/** One octave of keys showing a scale: which degrees are in it, which are on with an offset, and each in-scale
    degree's number. On the Scale page a click toggles a degree and a right-click opens the MIDI-learn menu;
    the Explorer's previews only draw. */
class QuellgradeKeyboardComponent : public korvel::Keyboard,
                                    public korvel::ParameterRegisteredObject
{
public:
    QuellgradeKeyboardComponent (juce::MidiKeyboardState* state, korvel::CommonObjects* registry, korvel::Scale* scale);
    ~QuellgradeKeyboardComponent() override;

    void resized() override;
    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;
    bool mouseDownOnKey (int midiNoteNumber, const juce::MouseEvent& e) override;
    void mouseUpOnKey (int midiNoteNumber, const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void mouseDownForScaleDegree (const juce::MouseEvent& e, int pitchClass);
    void mouseUpForScaleDegree (int pitchClass);
    void showMidiLearnMenu (int pitchClass);

    /** The degree of a pitch class in the current scale (0..11), root taken as 0..11. */
    int degreeOf (int pitchClass) const;

    static const float scaleDegreeCenterX[12];

    korvel::Scale* scale = nullptr;
    korvel::KorvelParameters* parameters = nullptr;
    korvel::CommonObjects* registry = nullptr;
    int pressedPitchClass = -1;
    bool gestureOpen = false;

    /** The MIDI-learn call-out this keyboard opened, while it is on screen. */
    juce::Component::SafePointer<juce::CallOutBox> learnMenuBox;
    int learnMenuPitchClass = -1;

private:
    juce::AudioProcessorParameter* enableParameterFor (int pitchClass) const;
    void endGesture (bool afterPostedWrites);

    /** Gestures whose end is posted behind the writes they frame; ended at once if the keyboard goes first. */
    std::vector<juce::AudioProcessorParameter*> gesturesEnding;
    void drawDegreeNumber (juce::Graphics& g, int note, juce::Rectangle<float> box, juce::Colour colour);

    JUCE_DECLARE_WEAK_REFERENCEABLE (QuellgradeKeyboardComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuellgradeKeyboardComponent)
};
