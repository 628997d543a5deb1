/*
 * Tests for ScaleController. The tests cover loading the embedded built-in scale list plus an
 * optional user scale file, and appending saved scales to that file with exact formatting. They
 * also cover refusing new names already on disk, and recovering from malformed, missing or
 * unwritable files. The ScaleFiles fixture gives each test a temporary folder, a controller, and a
 * counter bumped by onScalesChanged; reload rebuilds the list from the built-ins and the current
 * user file. Built-in scales come first and user scales follow in file order, so the tests find
 * user scales by isUserScale.
 */
#include <gtest/gtest.h>

#include "BinaryData.h"
#include "MessagePump.h"
#include "ScaleController.h"

using korvel::Scale;
using korvel::ScaleController;

namespace
{
// Decodes the embedded scales resource bytes into a string.
juce::String builtInText()
{
    return juce::String::createStringFromData (BinaryData::scales_json, BinaryData::scales_jsonSize);
}

juce::var builtInScales()
{
    return juce::JSON::parse (builtInText());
}

/** A temporary folder holding the user-scale file for one test. */
struct ScaleFiles : ::testing::Test
{
    testsupport::ScopedTempHome home;
    // folder and userFile are only paths; neither exists until write or a save creates it, and the
    // save test asserts the folder is absent at first.
    juce::File folder = home.root.getChildFile ("data/Korv.el/Quellgrade");
    juce::File userFile = folder.getChildFile ("UserScales.json");
    ScaleController controller { nullptr };
    int changes = 0;

    // Counts every onScalesChanged call, so tests can check which loads report a change.
    void SetUp() override { controller.onScalesChanged = [this] { ++changes; }; }

    // Rebuilds the whole list each time from the built-ins and whatever the user file holds now.
    void reload() { controller.loadAvailableScales (builtInScales(), userFile); }

    // Filters the controller's current list down to user scales, keeping their order.
    juce::Array<Scale> userScales()
    {
        juce::Array<Scale> result;
        for (auto& s : controller.getAvailableScales())
            if (s.isUserScale)
                result.add (s);
        return result;
    }

    // Creates the folder if needed, then replaces the file with exactly the given text. A failing
    // step fails the test and skips the rest of write.
    void write (const juce::String& text)
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (userFile.replaceWithText (text, false, false, "\n"));
    }
};

// Builds a default Scale with only a name and a default root set, as a minimal scale to save.
Scale scaleNamed (const juce::String& name, int defaultRoot = 0)
{
    Scale scale;
    scale.setName (name);
    scale.setDefaultRoot (defaultRoot);
    return scale;
}
} // namespace

TEST (BuiltInScales, HoldTheSeventyScalesByteForByte)
{
    // Pins the embedded resource's exact size, so any change to its bytes shows up here.
    EXPECT_EQ (BinaryData::scales_jsonSize, 14641);

    const auto text = builtInText();
    // The resource must hold LF line endings only and contain two non-ASCII names, compared as
    // UTF-8 bytes.
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_TRUE (text.contains (juce::String::fromUTF8 ("\"Karc\xc4\xb1\xc7\xa7" "ar\"")));
    EXPECT_TRUE (text.contains (juce::String::fromUTF8 ("\"Sab\xc3\xa2 ( Turkish)\"")));

    ScaleController controller (nullptr);
    int changes = 0;
    controller.onScalesChanged = [&] { ++changes; };
    // An empty File means no user file. Loading only the built-ins leaves changes at 0.
    controller.loadAvailableScales (builtInScales(), juce::File());

    const auto scales = controller.getAvailableScales();
    ASSERT_EQ (scales.size(), 70);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (scales.getFirst().name, "Default");
    EXPECT_EQ (scales.getLast().name, "Just Intonation Minor");

    std::map<int, int> roots;
    for (auto& s : scales)
    {
        EXPECT_FALSE (s.isUserScale);
        ++roots[s.defaultRoot];
    }
    // Built-in scales per default root: 21 on C, 19 on A, 13 each on E and D, 3 on F#, 1 on F, 70
    // in all.
    EXPECT_EQ (roots, (std::map<int, int> { { 0, 21 }, { 9, 19 }, { 4, 13 }, { 2, 13 }, { 6, 3 }, { 5, 1 } }));

    // Spot checks across the table, including the one with the trailing comma.
    auto& hijaz = scales.getReference (7);
    // Null entries in the built-in data put degrees 2, 3, 6, 9 and 11 outside this scale.
    EXPECT_EQ (hijaz.name, "Hijaz (Modern / Arabic)");
    EXPECT_EQ (hijaz.notesInScale, (std::vector<bool> { true, true, false, false, true, true, false, true, true, false, true, false }));

    auto& huzzam = scales.getReference (13);
    EXPECT_EQ (huzzam.defaultRoot, 6);
    EXPECT_EQ (huzzam.tuningValues[0], -25.0f);

    auto& justMajor = scales.getReference (68);
    EXPECT_EQ (justMajor.name, "Just Intonation Major");
    EXPECT_EQ (justMajor.tuningValues, (std::vector<float> { 0, 12, 4, 16, -14, -2, 10, 2, 14, -16, 17, -12 }));
    EXPECT_EQ (justMajor.notesInScale, std::vector<bool> (12, true));
    EXPECT_EQ (scales.getReference (69).tuningValues[2], -18.0f);
}

TEST_F (ScaleFiles, UserFileFollowsTheBuiltInScales)
{
    // An existing empty list adds no scales but still counts as one change. A missing file, tested
    // further down, leaves changes at 0.
    write ("[]");
    reload();
    EXPECT_EQ (controller.getAvailableScales().size(), 70);
    EXPECT_EQ (changes, 1);

    // User scales follow the seventy built-ins at indices 70 and 71, in file order.
    write (R"([ { "name": "Mine", "root": "G", "tuning": [0, null, 10] }, { "name": "Other", "root": "F#", "tuning": [] } ])");
    reload();
    const auto scales = controller.getAvailableScales();
    ASSERT_EQ (scales.size(), 72);
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (scales[70].name, "Mine");
    EXPECT_TRUE (scales[70].isUserScale);
    EXPECT_EQ (scales[70].defaultRoot, 7);
    EXPECT_EQ (scales[71].name, "Other");
}

TEST_F (ScaleFiles, SavedScaleHasItsExactBytes)
{
    auto scale = scaleNamed ("First");
    scale.setChosenRoot (2);
    scale.setTuningValue (1, 10.0f);
    scale.setTuningValue (2, 12.5f);
    // Negative zero is written as 0.0, not -0.0.
    scale.setTuningValue (3, -0.0f);
    scale.setTuningValue (4, -20.0f);
    scale.setTuningValue (5, 30.0f);
    scale.setTuningEnabled (5, false);     // plays untuned: written as 0
    scale.setNoteInScale (6, false);       // outside the scale: written as null

    ASSERT_FALSE (folder.exists());
    // The first save creates both the missing folder and the file.
    EXPECT_TRUE (controller.saveToFile (userFile, scale).wasOk());
    // The second scale has a non-ASCII name and default root 11.
    auto second = scaleNamed (juce::String::fromUTF8 ("Karc\xc4\xb1\xc7\xa7" "ar"), 11);
    EXPECT_TRUE (controller.saveToFile (userFile, second).wasOk());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (userFile.loadFileAsData (bytes));

    juce::StringArray lines { "[",
                              "  {",
                              "    \"name\": \"First\",",
                              "    \"root\": \"D\",",
                              "    \"tuning\": [",
                              "      0.0,",
                              "      10.0,",
                              "      12.5,",
                              "      0.0,",
                              "      -20.0,",
                              "      0.0,",
                              "      null,",
                              "      0.0,",
                              "      0.0,",
                              "      0.0,",
                              "      0.0,",
                              "      0.0",
                              "    ]",
                              "  },",
                              "  {",
                              "    \"name\": \"Karc\\u0131\\u01e7ar\",",
                              "    \"root\": \"B\",",
                              "    \"tuning\": [" };
    for (int i = 0; i < 11; ++i)
        lines.add ("      0.0,");
    lines.addArray ({ "      0.0", "    ]", "  }", "]" });

    // The lines are joined with CRLF, so saved files use CRLF even though write uses LF; the whole
    // byte sequence must match.
    EXPECT_EQ (bytes.toString(), lines.joinIntoString ("\r\n"));

    // Read back: chosen root becomes the default root, null is outside the scale, the disabled degree is silent.
    reload();
    const auto mine = userScales();
    ASSERT_EQ (mine.size(), 2);
    auto first = mine[0];
    EXPECT_EQ (first.defaultRoot, 2);
    EXPECT_EQ (first.chosenRoot, -1);
    // 12.5 reads back as 12 because tuning entries truncate. The -0.0 degree and the disabled
    // degree 5 both come back as 0, with every degree enabled.
    EXPECT_EQ (first.tuningValues, (std::vector<float> { 0, 10, 12, 0, -20, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (first.notesInScale, (std::vector<bool> { true, true, true, true, true, true, false, true, true, true, true, true }));
    EXPECT_EQ (first.tuningEnabled, std::vector<bool> (12, true));
    // Degree 5 above root 2 is note 67; it was saved as 0, so after reload it plays untuned.
    EXPECT_EQ (first.getDetuneFromMidiNote (62 + 5), 0.0f);
    EXPECT_EQ (mine[1].name, juce::String::fromUTF8 ("Karc\xc4\xb1\xc7\xa7" "ar"));
    EXPECT_EQ (mine[1].defaultRoot, 11);
}

TEST_F (ScaleFiles, SavesAppendAndAllowDuplicateNames)
{
    // The existing file holds one valid scale and one stray number; appending must keep both.
    write (R"([ { "name": "Old", "root": "A", "tuning": [0, 5] }, 42 ])");
    auto twice = scaleNamed ("Twice");
    EXPECT_TRUE (controller.saveToFile (userFile, twice).wasOk());
    // Saving the same scale twice adds two entries, because saveToFile does not check names.
    EXPECT_TRUE (controller.saveToFile (userFile, twice).wasOk());
    // A readable list is appended to in place, so no backup is made.
    EXPECT_FALSE (folder.getChildFile ("UserScales.json.bak").exists());

    // Unknown content already in the file stays in it.
    EXPECT_TRUE (userFile.loadFileAsString().contains ("42"));

    reload();
    const auto mine = userScales();
    ASSERT_EQ (mine.size(), 3);
    EXPECT_EQ (mine[0].name, "Old");
    EXPECT_EQ (mine[0].tuningValues[1], 5.0f);
    EXPECT_EQ (mine[1].name, "Twice");
    EXPECT_EQ (mine[2].name, "Twice");
}

// Another program (a plug-in instance in a host, the app) saves into the same file behind this controller's list:
// a new scale's name is checked against the file as it is on disk, within the same lock as the write.
TEST_F (ScaleFiles, SavingANewScaleRefusesNamesTakenOnDisk)
{
    reload();
    ScaleController otherProgram { nullptr };
    auto theirs = scaleNamed ("Theirs");
    ASSERT_TRUE (otherProgram.saveToFile (userFile, theirs).wasOk());

    struct Case { const char* name; bool taken; };
    // The cases run in order against the same file. "Theirs" was saved by the other controller
    // after reload, so it exists only on disk. "Default" is a built-in name. Comparison is
    // case-sensitive, so "theirs" is new, and the second "Mine" collides with the first one just
    // saved.
    const Case cases[] { { "Theirs", true }, { "Default", true }, { "theirs", false }, { "Mine", false }, { "Mine", true } };
    for (auto& c : cases)
    {
        auto scale = scaleNamed (c.name);
        // nameTaken starts at the opposite of the expected value, which proves saveNewScale writes
        // it in every case.
        bool nameTaken = ! c.taken;
        const auto result = controller.saveNewScale (userFile, scale, nameTaken);
        EXPECT_EQ (nameTaken, c.taken) << c.name;
        EXPECT_EQ (result.wasOk(), ! c.taken) << c.name;
    }

    reload();
    juce::StringArray names;
    for (auto& s : userScales())
        names.add (s.name);
    // Only the accepted names were written, in save order, after the other program's scale.
    EXPECT_EQ (names, juce::StringArray ({ "Theirs", "theirs", "Mine" }));
}

TEST_F (ScaleFiles, RootsOutsideTheOctaveAreSavedAsTheirPitchClass)
{
    // When written, -1 wraps to B (11), 12 to C (0) and 25 to C# (1), and each reads back as that
    // pitch class.
    for (int root : { -1, 12, 25 })
    {
        auto scale = scaleNamed ("r" + juce::String (root), root);
        EXPECT_TRUE (controller.saveToFile (userFile, scale).wasOk());
    }

    reload();
    const auto mine = userScales();
    ASSERT_EQ (mine.size(), 3);
    EXPECT_EQ (mine[0].defaultRoot, 11);
    EXPECT_EQ (mine[1].defaultRoot, 0);
    EXPECT_EQ (mine[2].defaultRoot, 1);
}

// Unreadable or odd content: nothing crashes, the built-in scales stay, and no user scale is ever lost.
TEST_F (ScaleFiles, MalformedUserFiles)
{
    struct Case
    {
        const char* content;
        int userScalesAtLoad;       // user scales listed before saving
        bool keptAside;             // the old content is copied to UserScales.json.bak when saving
        int userScalesAfterSave;
    };

    // 40000 nested brackets could exhaust the stack in a parser that recursed once per level; here
    // the content must simply count as unreadable and be set aside.
    static const std::string deeplyNested = std::string (40000, '[') + std::string (40000, ']');

    // Truncated, non-JSON and non-list content is unreadable: it is copied to the backup, and the
    // save leaves only the new scale. Empty or whitespace-only files act as an empty list with no
    // backup. A single object is not listed at load, but saving keeps it alongside the new scale.
    // Non-object list entries are skipped.
    const Case cases[] = {
        { "[ { \"name\": \"Cut", 0, true, 1 },                                  // truncated
        { deeplyNested.c_str(), 0, true, 1 },                                  // would overflow a recursive parser
        { "[ { \"name\": \"Big\", \"root\": \"C\", \"tuning\": [99999999999999999999] } ]", 1, false, 2 },
        { "not json at all", 0, true, 1 },
        { "42", 0, true, 1 },                                                  // valid JSON, no list
        { "", 0, false, 1 },                                                   // empty file
        { "  \n ", 0, false, 1 },
        { "{ \"name\": \"Single\", \"root\": \"E\", \"tuning\": [] }", 0, false, 2 },  // one object: kept in the list
        { "[ 1, \"two\", [3], { \"name\": \"Real\", \"root\": \"H\", \"tuning\": [1,2,3,4,5,6,7,8,9,10,11,12,13] } ]", 1, false, 2 },
        { "[ { \"name\": \"Wild\", \"root\": \"B#\", \"tuning\": [1e300, \"x\", {}, null, true] } ]", 1, false, 2 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.content);
        // Each case starts from a fresh folder, so a backup left by the previous case cannot
        // affect this one.
        folder.deleteRecursively();
        write (c.content);
        const auto original = userFile.loadFileAsString();

        changes = 0;
        reload();
        // Any existing file counts as a change, even one holding nothing readable.
        EXPECT_EQ (changes, 1);
        EXPECT_EQ (controller.getAvailableScales().size(), 70 + c.userScalesAtLoad);
        EXPECT_EQ (controller.getAvailableScales().getFirst().name, "Default");

        for (auto& s : userScales())
        {
            EXPECT_EQ (s.tuningValues.size(), 12u);
            EXPECT_EQ (s.notesInScale.size(), 12u);
            EXPECT_EQ (s.tuningEnabled.size(), 12u);
            // Every detune is limited to the ±100 cents the tuning parameters hold, including
            // 1e300 and the twenty-digit number.
            for (auto cents : s.tuningValues)
                EXPECT_LE (std::abs (cents), 100.0f);
        }

        auto scale = scaleNamed ("New");
        EXPECT_TRUE (controller.saveToFile (userFile, scale).wasOk());

        const auto backup = folder.getChildFile ("UserScales.json.bak");
        EXPECT_EQ (backup.existsAsFile(), c.keptAside);
        // The backup must hold the old content exactly.
        if (c.keptAside)
            EXPECT_EQ (backup.loadFileAsString(), original);

        reload();
        const auto mine = userScales();
        EXPECT_EQ (mine.size(), c.userScalesAfterSave);
        EXPECT_EQ (mine.getLast().name, "New");
    }
}

// When a backup already exists, the second broken file is kept aside in another .bak file instead
// of replacing the first; the test checks contents only, not that second file's name.
TEST_F (ScaleFiles, AnEarlierBackupIsNeverOverwritten)
{
    auto scale = scaleNamed ("A");
    write ("broken one");
    EXPECT_TRUE (controller.saveToFile (userFile, scale).wasOk());
    write ("broken two");
    EXPECT_TRUE (controller.saveToFile (userFile, scale).wasOk());

    EXPECT_EQ (folder.getChildFile ("UserScales.json.bak").loadFileAsString(), "broken one");
    const auto backups = folder.findChildFiles (juce::File::findFiles, false, "*.bak");
    juce::StringArray contents;
    for (auto& f : backups)
        contents.add (f.loadFileAsString());
    // A case-sensitive ascending sort removes any dependence on the order in which findChildFiles
    // lists the files.
    contents.sort (false);
    EXPECT_EQ (contents, juce::StringArray ({ "broken one", "broken two" }));
}

TEST_F (ScaleFiles, FailedWritesAreReported)
{
    // The file's place is taken by a folder that holds something.
    ASSERT_TRUE (userFile.getChildFile ("inside").create().wasOk());
    auto scale = scaleNamed ("Lost?");
    EXPECT_TRUE (controller.saveToFile (userFile, scale).failed());
    EXPECT_TRUE (userFile.getChildFile ("inside").existsAsFile());
    folder.deleteRecursively();

    // The folder cannot be created (a plain file sits where it should be).
    ASSERT_TRUE (folder.create().wasOk());
    ASSERT_TRUE (folder.existsAsFile());
    EXPECT_TRUE (controller.saveToFile (userFile, scale).failed());
    folder.deleteFile();

    // A default File has no path, and saving to it reports failure.
    EXPECT_TRUE (controller.saveToFile (juce::File(), scale).failed());

    // A read-only folder: the write fails and the old file stays as it was.
    if (getuid() != 0)
    {
        write ("[]");
        ASSERT_TRUE (folder.setReadOnly (true, false));
        const auto result = controller.saveToFile (userFile, scale);
        // Write permission is restored before the checks, so the temporary folder can still be
        // removed if an expectation fails.
        folder.setReadOnly (false, false);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (userFile.loadFileAsString(), "[]");
    }
}

TEST_F (ScaleFiles, AMissingOrFolderUserFileListsOnlyTheBuiltIns)
{
    // With no user file, only the built-ins are listed and no change is reported; a folder at
    // userFile's path is treated the same way.
    reload();
    EXPECT_EQ (controller.getAvailableScales().size(), 70);
    EXPECT_EQ (changes, 0);

    ASSERT_TRUE (userFile.createDirectory());
    reload();
    EXPECT_EQ (controller.getAvailableScales().size(), 70);
    EXPECT_EQ (changes, 0);

    // A built-in list that is not a list gives no scales but does not fail.
    controller.loadAvailableScales (juce::var ("nonsense"), juce::File());
    EXPECT_TRUE (controller.getAvailableScales().isEmpty());
}
