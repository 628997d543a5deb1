/*
 * Tests for Scale, the twelve-degree tuning model. The tests cover the default scale and how a
 * MIDI note maps to a degree counted from the root: the chosen root if there is one, otherwise the
 * default root. They also cover out-of-range roots, notes and degrees, reading scales from parsed
 * JSON, copying, and the fixed note and parameter-name tables. Most tests build a Scale directly
 * or through readScale, then check its public vectors or getDetuneFromMidiNote. One test
 * subclasses Scale to record the order in which setScale calls the overridable setters.
 */
#include <gtest/gtest.h>

#include "Scale.h"
#include "ScaleParameterNames.h"

using korvel::Scale;

namespace
{
// Parses the JSON text as UTF-8 and passes the parsed var to the Scale constructor; isUser marks
// the result as a user scale.
Scale readScale (const char* jsonText, bool isUser = false)
{
    return Scale (juce::JSON::parse (juce::String::fromUTF8 (jsonText)), isUser);
}

// Builds a twelve-entry in-scale mask with only the listed degrees set, e.g. flags({0, 4, 7}) sets
// indices 0, 4 and 7; callers must pass degrees in 0..11.
std::vector<bool> flags (std::initializer_list<int> on)
{
    std::vector<bool> result (12, false);
    for (auto i : on)
        result[(size_t) i] = true;
    return result;
}
} // namespace

TEST (Scale, DefaultScaleIsUntunedOnC)
{
    Scale scale;
    // chosenRoot -1 means no chosen root, so getRoot falls back to the default root 0.
    EXPECT_EQ (scale.getRoot(), 0);
    EXPECT_EQ (scale.chosenRoot, -1);
    EXPECT_TRUE (scale.name.isEmpty());
    EXPECT_FALSE (scale.isUserScale);
    ASSERT_EQ (scale.tuningValues.size(), 12u);
    EXPECT_EQ (scale.tuningEnabled, std::vector<bool> (12, true));
    EXPECT_EQ (scale.notesInScale, std::vector<bool> (12, true));

    // With all tuning values zero and every degree enabled, no note from 0 to 127 gets any detune.
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (scale.getDetuneFromMidiNote (note), 0.0f);
}

TEST (Scale, DegreesCountFromTheRootAndTheChosenRootWins)
{
    Scale scale;
    // Degree d gets d + 1 cents, so each detune shows which degree the note landed on.
    for (int d = 0; d < 12; ++d)
        scale.setTuningValue (d, (float) (d + 1));

    scale.setDefaultRoot (2);
    // Root 2: note 62 is pitch class 2, degree 0, value 1. Note 61 is pitch class 1, degree (1 - 2
    // + 12) % 12 = 11, value 12. Note 0 gives degree (0 - 2 + 12) % 12 = 10, value 11.
    EXPECT_EQ (scale.getDetuneFromMidiNote (62), 1.0f);   // degree 0
    EXPECT_EQ (scale.getDetuneFromMidiNote (61), 12.0f);  // degree 11
    EXPECT_EQ (scale.getDetuneFromMidiNote (0), 11.0f);   // degree 10

    // The chosen root overrides the default root, so note 65 (pitch class 5) becomes degree 0.
    scale.setChosenRoot (5);
    EXPECT_EQ (scale.getRoot(), 5);
    EXPECT_EQ (scale.getDetuneFromMidiNote (65), 1.0f);

    // Disabling degree 0 removes its detune in every octave, here for notes 65 and 77.
    scale.setTuningEnabled (0, false);
    EXPECT_EQ (scale.getDetuneFromMidiNote (65), 0.0f);
    EXPECT_EQ (scale.getDetuneFromMidiNote (77), 0.0f);
}

TEST (Scale, ExtremeRootsAndNotesStayInsideTheTables)
{
    Scale scale;
    for (int d = 0; d < 12; ++d)
        scale.setTuningValue (d, (float) d);

    // The roots cover no chosen root (-1), values past the octave, negatives and the int limits.
    // The notes include negatives and the int limits. The degree computation must wrap all of them
    // without overflow or a negative index.
    for (int root : { -1, 12, -13, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        scale.setChosenRoot (root);
        for (int note : { 0, 60, 127, -5, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        {
            const auto effectiveRoot = root == -1 ? 0 : root;   // -1: no chosen root, the default root 0 counts
            // Reference degree: taking % 12 of the note and the root first keeps their difference
            // within -11..11, even for INT_MIN. Adding 12 and taking % 12 again folds it into
            // 0..11. Example: root -13, note -5 gives -5 - (-1) = -4, then -4 + 12 = 8.
            const auto d = (((note % 12) - (effectiveRoot % 12)) % 12 + 12) % 12;
            EXPECT_EQ (scale.getDetuneFromMidiNote (note), (float) d) << "root " << root << " note " << note;
        }
    }

    // Degrees outside 0..11 are ignored rather than written past the tables.
    scale.setTuningValue (12, 50.0f);
    // Out-of-range degrees are ignored by setTuningEnabled and setNoteInScale as well.
    scale.setTuningEnabled (-1, false);
    scale.setNoteInScale (99, false);
    // A two-entry vector updates only degrees 0 and 1 and leaves 2..11 as they were. The
    // thirteen-entry vector below sets all twelve degrees and drops the extra entry.
    scale.setScaleValues ({ false, false });
    EXPECT_EQ (scale.tuningValues.size(), 12u);
    EXPECT_EQ (scale.tuningEnabled, std::vector<bool> (12, true));
    EXPECT_EQ (scale.notesInScale, (std::vector<bool> { false, false, true, true, true, true, true, true, true, true, true, true }));
    scale.setScaleValues (std::vector<bool> (13, false));
    EXPECT_EQ (scale.notesInScale, std::vector<bool> (12, false));
}

TEST (Scale, ReadsTheHijazObject)
{
    // Root "E" reads as pitch class 4. Null entries put a degree outside the scale but still leave
    // its tuning at 0, so the in-scale degrees are 0, 1, 4, 5, 7, 8 and 10.
    const auto scale = readScale (R"js({ "name": "Hijaz (Modern / Arabic)", "root": "E",
                                         "tuning": [0, 0, null, null, 0, 0, null, 0, 0, null, 0, null] })js");
    EXPECT_EQ (scale.name, "Hijaz (Modern / Arabic)");
    EXPECT_EQ (scale.defaultRoot, 4);
    EXPECT_EQ (scale.chosenRoot, -1);
    EXPECT_EQ (scale.tuningValues, std::vector<float> (12, 0.0f));
    EXPECT_EQ (scale.notesInScale, flags ({ 0, 1, 4, 5, 7, 8, 10 }));
    EXPECT_EQ (scale.tuningEnabled, std::vector<bool> (12, true));
    EXPECT_FALSE (scale.isUserScale);
    // The constructor's second argument alone sets isUserScale; an empty tuning array is accepted.
    EXPECT_TRUE (readScale (R"({ "name": "x", "root": "C", "tuning": [] })", true).isUserScale);
}

TEST (Scale, ReadsRootTexts)
{
    // Each pair is root text and its expected pitch class. "Cb" wraps down to 11 and "B#" wraps up
    // to 0. The expectations show that "Ex" stays at E (4) and "G#m" reads as G# (8).
    const std::pair<const char*, int> cases[] = {
        // An accidental that crosses the octave names the pitch class on the other side.
        { "C", 0 }, { "F#", 6 }, { "A", 9 }, { "Bb", 10 }, { "Cb", 11 }, { "B#", 0 }, { "Ex", 4 }, { "G#m", 8 },
        // No note letter: the scale is still read, rooted on C.
        { "", 0 }, { "H", 0 }, { "c", 0 }, { "#", 0 }, { "Ç", 0 },
    };

    for (auto& [text, root] : cases)
    {
        // Building the object directly puts the root string into the var without JSON escaping;
        // release hands the object's ownership to the var.
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("name", "n");
        object->setProperty ("root", juce::String::fromUTF8 (text));
        EXPECT_EQ (Scale (juce::var (object.release()), false).defaultRoot, root) << text;
    }

    // A missing root and a numeric root both fall back to pitch class 0.
    EXPECT_EQ (readScale (R"({ "name": "no root" })").defaultRoot, 0);
    EXPECT_EQ (readScale (R"({ "name": "numeric root", "root": 7 })").defaultRoot, 0);
    // parseRoot returns an empty optional when there is no note letter, while reading a scale with
    // that text gives root 0.
    EXPECT_FALSE (Scale::parseRoot ("H").has_value());
    EXPECT_EQ (Scale::parseRoot ("Db").value_or (-99), 1);
}

TEST (Scale, ReadsTuningEntries)
{
    // Each case is one raw JSON tuning entry, the cents expected for degree 0, and whether degree
    // 0 stays in the scale.
    struct Case { const char* entry; float cents; bool inScale; };
    // Numbers truncate toward zero (12.7 gives 12, -12.7 gives -12) and numeric strings are
    // parsed. An empty string, null, an array or an object gives 0 and puts the degree outside the
    // scale. A non-numeric string gives 0 but keeps the degree in the scale, and true counts as 1.
    const Case cases[] = {
        { "12.7", 12.0f, true },  { "-12.7", -12.0f, true }, { "\"15\"", 15.0f, true }, { "\"\"", 0.0f, false },
        { "null", 0.0f, false },  { "-50", -50.0f, true },   { "\"abc\"", 0.0f, true }, { "true", 1.0f, true },
        { "[1]", 0.0f, false },   { "{}", 0.0f, false },
        // Detunes beyond what the tuning parameters hold are limited to them; huge numbers never overflow.
        { "250", 100.0f, true },  { "-1e300", -100.0f, true }, { "\"99999999999999999999\"", 100.0f, true },
    };

    for (auto& c : cases)
    {
        // Splices the raw entry text into a one-entry tuning array.
        const auto text = juce::String (R"({ "name": "t", "root": "C", "tuning": [)") + c.entry + "] }";
        const Scale scale (juce::JSON::parse (text), false);
        EXPECT_EQ (scale.tuningValues[0], c.cents) << c.entry;
        EXPECT_EQ ((bool) scale.notesInScale[0], c.inScale) << c.entry;
        // No entry form disables a degree; tuningEnabled stays true in every case.
        EXPECT_TRUE (scale.tuningEnabled[0]) << c.entry;
    }
}

TEST (Scale, TuningArraysOfAnyLengthKeepTwelveDegrees)
{
    // Shorter: the rest keeps its defaults.
    auto shorter = readScale (R"({ "name": "s", "root": "D", "tuning": [5, null] })");
    EXPECT_EQ (shorter.tuningValues[0], 5.0f);
    EXPECT_EQ (shorter.notesInScale, (std::vector<bool> { true, false, true, true, true, true, true, true, true, true, true, true }));

    // Longer: entries past the twelfth have no degree.
    auto longer = readScale (R"({ "name": "l", "root": "D",
                                  "tuning": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, null, 14, 15] })");
    // A fifteen-entry array still yields exactly twelve degrees, and its null at position 12
    // belongs to no degree, so all twelve stay in the scale.
    ASSERT_EQ (longer.tuningValues.size(), 12u);
    ASSERT_EQ (longer.notesInScale.size(), 12u);
    EXPECT_EQ (longer.tuningValues[11], 12.0f);
    EXPECT_EQ (longer.notesInScale, std::vector<bool> (12, true));

    // Missing or not a list: all defaults.
    for (auto* text : { R"({ "name": "m", "root": "E" })", R"({ "name": "m", "root": "E", "tuning": 5 })",
                        R"({ "name": "m", "root": "E", "tuning": { "0": 10 } })" })
    {
        auto scale = readScale (text);
        EXPECT_EQ (scale.defaultRoot, 4);
        EXPECT_EQ (scale.tuningValues, std::vector<float> (12, 0.0f));
        EXPECT_EQ (scale.notesInScale, std::vector<bool> (12, true));
    }

    // Not an object at all: not a scale, and reading it anyway gives the defaults.
    EXPECT_FALSE (Scale::isReadable (juce::var (5)));
    EXPECT_FALSE (Scale::isReadable (juce::JSON::parse ("[[1]]")[0]));
    EXPECT_TRUE (Scale::isReadable (juce::JSON::parse ("[{}]")[0]));
    // Constructing a Scale from a string var still yields twelve degrees.
    EXPECT_EQ (Scale (juce::var ("C"), false).tuningValues.size(), 12u);
}

TEST (Scale, CopiesLeaveTheChosenRootBehind)
{
    // The source is a user scale rooted on A (9), with degree 1 outside the scale and degree 2 at
    // 10 cents.
    auto source = readScale (R"({ "name": "src", "root": "A", "tuning": [0, null, 10] })", true);
    source.setChosenRoot (7);
    source.setTuningEnabled (2, false);

    // Copy construction keeps the name, tuning, masks and user flag but resets chosenRoot to -1,
    // so getRoot falls back to the default root 9.
    const Scale copy (source);
    EXPECT_EQ (copy.chosenRoot, -1);
    // The const_cast is there because getRoot is called through a non-const reference.
    EXPECT_EQ (const_cast<Scale&> (copy).getRoot(), 9);
    EXPECT_EQ (copy.name, "src");
    EXPECT_EQ (copy.tuningValues, source.tuningValues);
    EXPECT_EQ (copy.tuningEnabled, source.tuningEnabled);
    EXPECT_EQ (copy.notesInScale, source.notesInScale);
    EXPECT_TRUE (copy.isUserScale);

    // setScale copies the source's root, name, tuning and masks into an existing Scale but keeps
    // the target's chosen root and its own isUserScale flag.
    Scale target;
    target.setChosenRoot (3);
    target.setScale (source);
    EXPECT_EQ (target.chosenRoot, 3);
    EXPECT_FALSE (target.isUserScale);
    EXPECT_EQ (target.defaultRoot, 9);
    EXPECT_EQ (target.name, "src");
    EXPECT_EQ (target.tuningValues[2], 10.0f);
    EXPECT_FALSE (target.tuningEnabled[2]);
    EXPECT_FALSE (target.notesInScale[1]);
}

TEST (Scale, SetScaleGoesThroughTheVirtualSetters)
{
    // Recorder logs each overridden setter call before delegating to Scale, so the test can check
    // which setters setScale uses and in what order.
    struct Recorder : Scale
    {
        juce::StringArray calls;
        void setDefaultRoot (int r) override { calls.add ("root " + juce::String (r)); Scale::setDefaultRoot (r); }
        void setScaleValues (std::vector<bool> f) override { calls.add ("flags"); Scale::setScaleValues (f); }
        void setName (juce::String n) override { calls.add ("name " + n); Scale::setName (n); }
        void setTuningValue (int d, float c) override { calls.add ("value " + juce::String (d)); Scale::setTuningValue (d, c); }
        void setTuningEnabled (int d, bool e) override { calls.add ("enabled " + juce::String (d)); Scale::setTuningEnabled (d, e); }
    };

    Recorder target;
    target.setScale (readScale (R"({ "name": "x", "root": "D", "tuning": [] })"));

    // Expected order: default root, the in-scale mask, the name, then for each degree 0..11 its
    // tuning value followed by its enabled flag.
    juce::StringArray expected { "root 2", "flags", "name x" };
    for (int d = 0; d < 12; ++d)
        expected.addArray ({ "value " + juce::String (d), "enabled " + juce::String (d) });
    EXPECT_EQ (target.calls, expected);
}

TEST (Scale, FixedTables)
{
    // intToNote maps pitch classes 0..11 to note names and returns an empty string outside that
    // range.
    EXPECT_EQ (Scale::intToNote (0), "C");
    EXPECT_EQ (Scale::intToNote (6), "F#");
    EXPECT_EQ (Scale::intToNote (11), "B");
    EXPECT_TRUE (Scale::intToNote (-1).isEmpty());
    EXPECT_TRUE (Scale::intToNote (12).isEmpty());

    // ALL_ROOTS starts with a "Default Root" entry before the twelve notes, so entry i + 1 names
    // pitch class i.
    ASSERT_EQ (Scale::ALL_ROOTS.size(), 13);
    EXPECT_EQ (Scale::ALL_ROOTS[0], "Default Root");
    EXPECT_EQ (Scale::ALL_ROOTS[2], "C#/Db");
    EXPECT_EQ (Scale::ALL_ROOTS[12], "B");

    // naturalNotes maps the seven uppercase letters to pitch classes; lowercase letters are
    // absent, which matches "c" reading as having no note letter.
    EXPECT_EQ (korvel::naturalNotes.size(), 7u);
    EXPECT_EQ (korvel::naturalNotes.at ('F'), 5);
    EXPECT_EQ (korvel::naturalNotes.count ('f'), 0u);

    // The tuning and toggle parameter-name tables each hold one identifier per degree, indexed by
    // pitch class starting at C.
    const auto& tuning = korvel::tuningParameterNames();
    const auto& toggles = korvel::toggleParameterNames();
    ASSERT_EQ (tuning.size(), 12);
    ASSERT_EQ (toggles.size(), 12);
    EXPECT_EQ (tuning[0].toString(), "TUNING_VALUES_C_DO");
    EXPECT_EQ (tuning[6].toString(), "TUNING_VALUES_Fs_FAs");
    EXPECT_EQ (tuning[11].toString(), "TUNING_VALUES_B_TI");
    EXPECT_EQ (toggles[1].toString(), "ENABLED_NOTES_Cs_DOs");
    EXPECT_EQ (toggles[10].toString(), "ENABLED_NOTES_As_LAs");
}
