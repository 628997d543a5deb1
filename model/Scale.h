#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <optional>
#include <vector>

namespace korvel
{
/** Semitone of each upper-case note letter a scale's "root" text may start with. */
extern const std::map<char, int> naturalNotes;

/** A scale: a name and twelve degrees counted in semitones up from a root pitch class (0 = C ... 11 = B).
    Each degree has a detune in cents, an enable flag (a disabled degree plays untuned) and an in-scale flag.

    Plain value type, copied freely by the scale lists. The live scale derives from it and overrides the
    setters, so everything here that changes the scale goes through the virtual setters. */
class Scale
{
public:
    static constexpr int numDegrees = 12;

    /** Largest detune, in cents, either way that a scale read from JSON keeps; it is the range of the
        tuning parameters that a scale is played through. */
    static constexpr float maxDetuneCents = 100.0f;

    /** The entries of a root chooser: entry 0 is "no chosen root", entry k names pitch class k - 1. */
    static const juce::Array<juce::String> ALL_ROOTS;

    Scale();
    /** Copies everything but the chosen root: a copy starts without one. */
    Scale (const Scale& other);
    /** Reads one scale object of a scale list ("name", "root", "tuning"). Never fails; see isReadable(). */
    Scale (juce::var json, bool isUserScale);
    Scale& operator= (const Scale&) = default;
    virtual ~Scale();

    virtual void setTuningEnabled (int degree, bool enabled);
    virtual void setTuningValue (int degree, float cents);
    virtual void setDefaultRoot (int root);
    virtual void setNoteInScale (int degree, bool inScale);
    virtual void setScaleValues (std::vector<bool> flags);
    /** The chosen root when there is one, else the default root. */
    virtual int getRoot();
    virtual void setChosenRoot (int root);
    /** Detune in cents for a MIDI note: 0 for a disabled degree, else the degree's detune. */
    virtual float getDetuneFromMidiNote (int note);
    virtual void setName (juce::String name);
    /** Takes over another scale's name, default root and degree tables through the setters; keeps this
        scale's chosen root and user-scale flag. */
    virtual void setScale (Scale scale);

    /** The sharp name of a pitch class 0..11 ("C", "C#", ... "B"); empty for anything else. */
    static juce::String intToNote (int pitchClass);

    /** Whether a value of a scale list can be read as a scale at all: only JSON objects can. Anything else
        (a number, a text, a nested list) is left out of the lists rather than shown as a nameless scale. */
    static bool isReadable (const juce::var& json);

    /** The root pitch class 0..11 a "root" text names, the letter plus its accidental taken round the octave
        ("Cb" is 11, "B#" is 0); an empty text or one that does not start with one of the seven upper-case
        letters gives nothing. */
    static std::optional<int> parseRoot (const juce::String& rootText);

    /** A root as the pitch class 0..11 it names; every root that enters a scale goes through this, so that all
        live scales, the parameter tree and the saved files agree on it. */
    static int wrapRoot (int root) noexcept { return ((root % numDegrees) + numDegrees) % numDegrees; }

    /** A chosen root: -1 (none) stays, anything else is wrapped. */
    static int wrapChosenRoot (int root) noexcept { return root == -1 ? -1 : wrapRoot (root); }

    juce::String name;
    int defaultRoot = 0;
    int chosenRoot = -1;
    std::vector<float> tuningValues;
    std::vector<bool> tuningEnabled;
    std::vector<bool> notesInScale;
    bool isUserScale = false;

private:
    JUCE_LEAK_DETECTOR (Scale)
};
} // namespace korvel
