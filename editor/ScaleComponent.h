#pragma once

#include "QuellgradeKeyboardComponent.h"

#include <ScaleWithListener.h>

#include <atomic>

/** A tuning dial of the Scale page: double-click resets it too, since many window managers take the Alt-click
    the kit's reset uses; Ctrl-drag is a fine drag, as manual text entry is off on these dials. */
class TuningKnob : public korvel::Knob
{
public:
    using korvel::Knob::Knob;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent&) override { toggleReset(); }
};

/** The Scale page: one octave of keys with a tuning dial per key, root and transposition steppers, "Reset" and
    "Save Scale", and the current scale's name. Everything it changes goes through the parameter tree. */
class ScaleComponent : public korvel::Panel,
                       public juce::AsyncUpdater
{
public:
    explicit ScaleComponent (korvel::CommonObjects* registry);
    ~ScaleComponent() override;

    void resized() override;
    void handleAsyncUpdate() override;

    /** Transposition stepper items "-11" ... "11": the item's text is the value it stands for. */
    static constexpr int maxTransposition = 11;

    /** The dial's text: whole cents, rounded, with "+" from 1 up. */
    static juce::String dialText (double cents);
    /** A typed dial text as cents, or nothing when it does not start with a number. */
    static std::optional<double> dialValueFromText (const juce::String& text);

    /** Opens the save-scale page in the overlay. */
    void openSaveScalePage();

    korvel::ScaleWithListener liveScale;
    juce::MidiKeyboardState keyboardState;
    QuellgradeKeyboardComponent keyboard;
    korvel::TextStepperWithList rootStepper;
    korvel::TextButton resetButton;
    korvel::TextButton saveButton;
    korvel::TextStepperWithList transpositionStepper;
    juce::OwnedArray<korvel::Knob> tuningKnobs;
    korvel::Label titleLabel;

private:
    void dialChanged (int pitchClass, korvel::Knob& dial);
    void showTransposition (int value);

    /** Transposition changes may be reported on the audio thread (the hardware controller); they are handed
        over through an atomic and this updater, which was made on the message thread. */
    struct TranspositionUpdater : public juce::AsyncUpdater
    {
        explicit TranspositionUpdater (ScaleComponent& o) : owner (o) {}
        void handleAsyncUpdate() override { owner.showTransposition (owner.pendingTransposition.load()); }
        ScaleComponent& owner;
    };

    std::atomic<int> pendingTransposition { 0 };
    TranspositionUpdater transpositionUpdater { *this };
    float lastKeyWidth = -1.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScaleComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleComponent)
};
