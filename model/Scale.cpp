#include "Scale.h"

#include <cmath>

namespace korvel
{
const std::map<char, int> naturalNotes { { 'C', 0 }, { 'D', 2 }, { 'E', 4 }, { 'F', 5 },
                                         { 'G', 7 }, { 'A', 9 }, { 'B', 11 } };

const juce::Array<juce::String> Scale::ALL_ROOTS { "Default Root", "C", "C#/Db", "D", "D#/Eb", "E", "F",
                                                   "F#/Gb", "G", "G#/Ab", "A", "A#/Bb", "B" };

namespace
{
/** Cents of one "tuning" entry: whole cents toward zero, limited to what a scale can play. Values of no
    numeric meaning (and non-finite ones) give 0. */
float centsOfEntry (const juce::var& entry)
{
    double value = 0.0;

    if (entry.isInt() || entry.isInt64() || entry.isDouble() || entry.isBool())
        value = (double) entry;
    else if (entry.isString())
        value = entry.toString().getDoubleValue();

    if (! std::isfinite (value))
        return 0.0f;

    value = juce::jlimit ((double) -Scale::maxDetuneCents, (double) Scale::maxDetuneCents, value);
    return (float) std::trunc (value);
}

/** A degree is in the scale when its entry has a text form: numbers and non-empty texts are, null and the
    empty text are not. Nested lists and objects have no meaning as a degree and count as outside. */
bool entryIsInScale (const juce::var& entry)
{
    if (entry.isArray() || entry.isObject() || entry.isMethod() || entry.isBinaryData())
        return false;

    return entry.toString().isNotEmpty();
}
} // namespace

Scale::Scale()
    : tuningValues (numDegrees, 0.0f),
      tuningEnabled (numDegrees, true),
      notesInScale (numDegrees, true)
{
}

Scale::Scale (const Scale& other)
    : Scale()
{
    name = other.name;
    defaultRoot = other.defaultRoot;
    tuningValues = other.tuningValues;
    tuningEnabled = other.tuningEnabled;
    notesInScale = other.notesInScale;
    isUserScale = other.isUserScale;
}

Scale::Scale (juce::var json, bool isUser)
    : Scale()
{
    setName (json.getProperty ("name", juce::var()).toString());

    // A root that names no note still yields the scale (so the rest of a list loads), rooted on C.
    setDefaultRoot (parseRoot (json.getProperty ("root", juce::var()).toString()).value_or (0));

    isUserScale = isUser;

    // Entries past the twelfth have no degree; a missing or non-list "tuning" leaves every degree at its default.
    if (const auto* tuning = json.getProperty ("tuning", juce::var()).getArray())
    {
        const auto count = juce::jmin (tuning->size(), numDegrees);

        for (int i = 0; i < count; ++i)
        {
            const auto& entry = tuning->getReference (i);
            setTuningValue (i, centsOfEntry (entry));
            setNoteInScale (i, entryIsInScale (entry));
            setTuningEnabled (i, true);
        }
    }
}

Scale::~Scale() = default;

void Scale::setTuningEnabled (int degree, bool enabled)
{
    if (juce::isPositiveAndBelow (degree, (int) tuningEnabled.size()))
        tuningEnabled[(size_t) degree] = enabled;
}

void Scale::setTuningValue (int degree, float cents)
{
    if (juce::isPositiveAndBelow (degree, (int) tuningValues.size()))
        tuningValues[(size_t) degree] = cents;
}

void Scale::setDefaultRoot (int root)
{
    defaultRoot = wrapRoot (root);
}

void Scale::setNoteInScale (int degree, bool inScale)
{
    if (juce::isPositiveAndBelow (degree, (int) notesInScale.size()))
        notesInScale[(size_t) degree] = inScale;
}

void Scale::setScaleValues (std::vector<bool> flags)
{
    // Every degree table keeps exactly twelve entries whatever the caller hands over.
    flags.resize ((size_t) numDegrees, true);
    notesInScale = std::move (flags);
}

int Scale::getRoot()
{
    return chosenRoot != -1 ? chosenRoot : defaultRoot;
}

void Scale::setChosenRoot (int root)
{
    chosenRoot = wrapChosenRoot (root);
}

float Scale::getDetuneFromMidiNote (int note)
{
    // Each operand is reduced first, so no root or note value can overflow or index outside the tables.
    const auto degree = (size_t) (((note % numDegrees) - (getRoot() % numDegrees) + 2 * numDegrees) % numDegrees);

    if (degree >= tuningEnabled.size() || degree >= tuningValues.size() || ! tuningEnabled[degree])
        return 0.0f;

    return tuningValues[degree];
}

void Scale::setName (juce::String newName)
{
    name = newName;
}

void Scale::setScale (Scale scale)
{
    setDefaultRoot (scale.defaultRoot);
    setScaleValues (scale.notesInScale);
    setName (scale.name);

    for (int d = 0; d < numDegrees; ++d)
    {
        const auto index = (size_t) d;
        setTuningValue (d, index < scale.tuningValues.size() ? scale.tuningValues[index] : 0.0f);
        setTuningEnabled (d, index < scale.tuningEnabled.size() ? (bool) scale.tuningEnabled[index] : true);
    }
}

juce::String Scale::intToNote (int pitchClass)
{
    static const juce::Array<juce::String> sharpNames { "C", "C#", "D", "D#", "E", "F",
                                                        "F#", "G", "G#", "A", "A#", "B" };

    return juce::isPositiveAndBelow (pitchClass, sharpNames.size()) ? sharpNames[pitchClass] : juce::String();
}

bool Scale::isReadable (const juce::var& json)
{
    return json.isObject() && json.getDynamicObject() != nullptr;
}

std::optional<int> Scale::parseRoot (const juce::String& rootText)
{
    if (rootText.isEmpty())
        return std::nullopt;

    const auto letter = rootText[0];

    if (letter > 127)
        return std::nullopt;

    const auto found = naturalNotes.find ((char) letter);

    if (found == naturalNotes.end())
        return std::nullopt;

    const auto accidental = rootText[1];
    return wrapRoot (found->second + (accidental == '#' ? 1 : accidental == 'b' ? -1 : 0));
}
} // namespace korvel
