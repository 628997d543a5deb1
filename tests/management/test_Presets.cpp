// Presets through real files in a temporary music folder, saved and opened the way the bar's dialogs do.
#include "HostControlsTestSupport.h"

#include <InputGate.h>
#include <LargeStateInstrument.h>
#include <RealFolders.h>
#include <unistd.h>

using namespace hostcontrolstest;

namespace
{
/** A hosted plug-in's parameter, normalised, by the last part of its identifier. */
float instrumentParameter (App& app, const juce::String& id)
{
    // Finds the hosted parameter whose identifier ends with the given text, and returns its
    // normalised value. -1 lies outside 0..1, so a missing parameter fails any comparison.
    for (auto* p : app.instrument()->getProcessor()->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID().endsWith (id))
                return p->getValue();
    return -1.0f;
}

float outputGain (App& app)
{
    return (float) app.parameter (modules::MODULE_HOST_PARAMETERS, params::OUTPUT_GAIN);
}

void setOutputGain (App& app, float normalised)
{
    // Posted updates are pumped so that a following read sees the new value.
    app.write (modules::MODULE_HOST_PARAMETERS, params::OUTPUT_GAIN, normalised);
    testsupport::pumpPosted (50);
}

/** Bytes this process has read from files and pipes so far, every thread counted. */
juce::int64 bytesReadSoFar()
{
    // The rchar line of /proc/self/io counts bytes handed over by read calls, cached or not, for
    // every thread. -1 means the file or the line is missing.
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/io").loadFileAsString());
    for (auto& line : lines)
        if (line.startsWith ("rchar:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}

juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    // The first pass lists visible files and folders. The second adds hidden files, so a leftover
    // dot-file from a write shows up as well. Symlinks are not followed.
    for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    // Sorted case-sensitively so the result matches the expected arrays.
    names.sort (false);
    return names;
}
} // namespace

TEST (PresetsTest, SavedPresetBringsBackParametersInstrumentAndItsOwnStateAfterARestart)
{
    App app;
    const auto calf = hosttest::calfMonosynth();
    ASSERT_TRUE (app.select (calf));
    ASSERT_TRUE (app.setInstrumentParameter ("cutoff", 1234.0f));
    // Without a rendered block the cutoff change would not yet be in the plug-in's value read
    // next.
    app.render (hosttest::blockSize); // the plug-in takes parameter changes as it renders
    const auto cutoff = instrumentParameter (app, "cutoff");
    app.writeTuning (4, -50.0f);
    setOutputGain (app, 0.3f);

    // Also creates the folder, which the isDirectory check confirms.
    const auto folder = Presets::prepareFolder();
    EXPECT_EQ (folder, korvel::getMusicDirectory().getChildFile ("Korv.el/QuellGrade"));
    ASSERT_TRUE (folder.isDirectory());
    // Saved without an extension, the preset still lands as "Bayati.quellgrade".
    app.bar().savePreset (folder.getChildFile ("Bayati"));
    const auto file = folder.getChildFile ("Bayati.quellgrade");
    ASSERT_TRUE (file.existsAsFile());
    // An empty flash means the save reported nothing, which is how success shows.
    EXPECT_EQ (app.flashText(), "");

    app.restart();
    ASSERT_EQ (app.instrument(), nullptr);
    // The gain differs after the restart, so a later 0.3 can only come from the file.
    EXPECT_NE (outputGain (app), 0.3f);

    app.bar().openPreset (file);
    // The instrument loads asynchronously, so the wait is on its arrival and then on posted work.
    ASSERT_TRUE (testsupport::pumpUntil ([&app] { return app.instrument() != nullptr; }));
    testsupport::pumpPosted (100);
    EXPECT_EQ (app.instrumentName(), calf.name);
    EXPECT_NEAR (instrumentParameter (app, "cutoff"), cutoff, 1.0e-4f);
    EXPECT_NEAR (app.tuning (4), -50.0f, 1.0e-3f);
    EXPECT_NEAR (outputGain (app), 0.3f, 1.0e-6f);
    EXPECT_EQ (app.flashText(), "");
    EXPECT_GT (app.peakOfNote (48), 0.01f);
}

TEST (PresetsTest, ExtensionIsAppendedAndPresetsOpenInAnyLetterCase)
{
    App app;
    const auto folder = Presets::prepareFolder();
    setOutputGain (app, 0.3f);

    // "Saba 2.5" already looks like it has the extension ".5", yet ".quellgrade" is still
    // appended.
    app.bar().savePreset (folder.getChildFile ("Saba 2.5"));
    // A ".QuellGrade" typed in other letters is written in lower case, not doubled.
    app.bar().savePreset (folder.getChildFile ("Rast.QuellGrade"));
    app.bar().savePreset (folder.getChildFile ("Hijaz.quellgrade"));
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Hijaz.quellgrade", "Rast.quellgrade", "Saba 2.5.quellgrade" }));
    // The file holds exactly the processor's save data.
    EXPECT_EQ (folder.getChildFile ("Saba 2.5.quellgrade").loadFileAsString(), app.processor->createSaveData().toString());

    // A preset that came from elsewhere with the extension in other letters opens all the same.
    ASSERT_TRUE (folder.getChildFile ("Rast.quellgrade").copyFileTo (folder.getChildFile ("Kurd.QuellGrade")));
    for (auto name : { "Kurd.QuellGrade", "Saba 2.5.quellgrade" })
    {
        // 0.8 is set before each open, so only the preset can bring back 0.3.
        setOutputGain (app, 0.8f);
        app.bar().openPreset (folder.getChildFile (name));
        testsupport::pumpPosted (100);
        EXPECT_NEAR (outputGain (app), 0.3f, 1.0e-6f) << name;
    }
    EXPECT_EQ (app.flashText(), "");
}

TEST (PresetsTest, ExistingPresetIsReplacedOnlyWhenTheUserAgrees)
{
    App app;
    const auto folder = Presets::prepareFolder();
    const auto file = folder.getChildFile ("Bayati.quellgrade");
    ASSERT_TRUE (file.replaceWithText ("an older preset"));
    auto& question = app.editor->flash.okCancelComponent;

    // The first round cancels and the second agrees. The check after each answer expects the old
    // text to survive only the cancel.
    for (bool agree : { false, true })
    {
        app.bar().savePreset (folder.getChildFile ("Bayati"));
        testsupport::pumpPosted (30);
        EXPECT_TRUE (question.isVisible());
        EXPECT_EQ (question.label.getText(), "Bayati.quellgrade already exists. Replace it?");
        EXPECT_EQ (file.loadFileAsString(), "an older preset") << "nothing is written before the answer";

        (agree ? question.okButton : question.cancelButton).onClick();
        testsupport::pumpPosted (30);
        EXPECT_EQ (file.loadFileAsString() == "an older preset", ! agree);
    }
    EXPECT_EQ (file.loadFileAsString(), app.processor->createSaveData().toString());
    // Replacing leaves no temporary or backup file beside the preset.
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Bayati.quellgrade" }));
}

// The overwrite question names only the file: saving over a preset of the same name in another folder while the
// first question is open is asked too, and each answer writes its own file.
TEST (PresetsTest, SameNameInTwoFoldersIsAskedForEachAndEachAnswerWritesItsOwnFile)
{
    App app;
    const auto folder = Presets::prepareFolder();
    // Two presets share one file name in separate subfolders, each starting with text that names
    // its folder.
    const auto a = folder.getChildFile ("A/Bayati.quellgrade"), b = folder.getChildFile ("B/Bayati.quellgrade");
    for (auto& file : { a, b })
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText ("an older preset in " + file.getParentDirectory().getFileName()));
    }
    auto& question = app.editor->flash.okCancelComponent;

    app.bar().savePreset (a.withFileExtension ({}));
    app.bar().savePreset (b.withFileExtension ({}));
    // This asks again about B's file, already pending, and must not queue a third question.
    app.bar().savePreset (b); // the same question about the same file again is not asked twice
    testsupport::pumpPosted (30);
    EXPECT_EQ (question.label.getText(), "Bayati.quellgrade already exists. Replace it?");

    question.okButton.onClick();
    testsupport::pumpPosted (30);
    const auto saved = app.processor->createSaveData().toString();
    EXPECT_EQ (a.loadFileAsString(), saved);
    EXPECT_EQ (b.loadFileAsString(), "an older preset in B") << "the answer about A wrote only A";
    // After A's answer, the question about B is still showing.
    ASSERT_TRUE (question.isVisible()) << "the save over B was dropped";
    EXPECT_EQ (question.label.getText(), "Bayati.quellgrade already exists. Replace it?");

    question.okButton.onClick();
    testsupport::pumpPosted (30);
    EXPECT_EQ (b.loadFileAsString(), saved);
    EXPECT_FALSE (question.isVisible());
    // Neither folder keeps a temporary file from the replace.
    EXPECT_EQ (filesIn (a.getParentDirectory()), juce::StringArray ({ "Bayati.quellgrade" }));
    EXPECT_EQ (filesIn (b.getParentDirectory()), juce::StringArray ({ "Bayati.quellgrade" }));
}

// The overwrite question holds a save that happens only on its answer: a delete asked on the Explorer meanwhile
// waits its turn, and each answer does its own action.
TEST (PresetsTest, OverwriteQuestionKeepsItsPlaceWhenAnotherQuestionIsAsked)
{
    App app;
    const auto scales = korvel::getUserScalesFile();
    scales.getParentDirectory().createDirectory();
    // A user scale file with one scale, "Mine", which the Explorer then lists last.
    ASSERT_TRUE (scales.replaceWithText (R"([{"name": "Mine", "root": "D", "tuning": [0, 0, -20, 0, 0, 0, 0, 0, 0, 0, 0, 0]}])"));
    app.processor->scaleController.loadAvailableScales (korvel::ScaleController::parseBuiltInScales(), scales);
    testsupport::pumpPosted (30);
    auto& explorer = app.editor->pages.explorerPage.list;
    ASSERT_EQ (explorer.scales.getLast().name, "Mine");

    const auto folder = Presets::prepareFolder();
    const auto preset = folder.getChildFile ("Bayati.quellgrade");
    ASSERT_TRUE (preset.replaceWithText ("an older preset"));
    auto& question = app.editor->flash.okCancelComponent;

    app.bar().savePreset (folder.getChildFile ("Bayati"));
    // A delete question is asked while the overwrite question is pending, and it must queue behind
    // it.
    explorer.askToDelete (explorer.scales.getLast(), 0);
    testsupport::pumpPosted (30);
    EXPECT_EQ (question.label.getText(), "Bayati.quellgrade already exists. Replace it?");

    question.okButton.onClick();
    testsupport::pumpPosted (30);
    EXPECT_EQ (preset.loadFileAsString(), app.processor->createSaveData().toString());
    EXPECT_TRUE (question.isVisible());
    EXPECT_EQ (question.label.getText(), "Remove 'Mine' permanently?");
    // Answering the overwrite question did not run the delete.
    EXPECT_TRUE (scales.loadFileAsString().contains ("Mine"));

    question.okButton.onClick();
    testsupport::pumpPosted (30);
    EXPECT_FALSE (question.isVisible());
    // Once the second answer is given, the scale file holds an empty JSON array.
    EXPECT_EQ (scales.loadFileAsString().trim(), "[]");
}

TEST (PresetsTest, FailedSaveSaysSoAndLeavesNoFile)
{
    struct Case { const char* name; std::function<juce::File (const juce::File& scratch)> chosen; };
    std::vector<Case> cases {
        { "folder that is a file", [] (const juce::File& scratch)
          {
              scratch.getChildFile ("NotAFolder").replaceWithText ("x");
              return scratch.getChildFile ("NotAFolder/Bayati");
          } },
        { "read-only file system", [] (const juce::File&) { return juce::File ("/proc/self/Bayati"); } },
    };
    // The superuser writes into folders without write permission; everyone else cannot.
    if (geteuid() != 0)
        cases.push_back ({ "folder without write permission", [] (const juce::File& scratch)
        {
            auto folder = scratch.getChildFile ("ReadOnly");
            folder.createDirectory();
            folder.setReadOnly (true, false);
            return folder.getChildFile ("Bayati");
        } });

    for (auto& c : cases)
    {
        App app;
        const auto scratch = app.home.root.getChildFile ("scratch");
        scratch.createDirectory();
        // Builds this case's target in a fresh scratch folder inside the App's home.
        const auto chosen = c.chosen (scratch);

        app.bar().savePreset (chosen);
        EXPECT_EQ (app.flashText(), "Couldn't save preset") << c.name;
        EXPECT_FALSE (Presets::withPresetExtension (chosen).exists()) << c.name;
        // For parents that are real folders inside scratch, the folder must also hold no partial
        // or temporary file.
        if (chosen.getParentDirectory().isDirectory() && chosen.getParentDirectory().isAChildOf (scratch))
            EXPECT_TRUE (filesIn (chosen.getParentDirectory()).isEmpty()) << c.name;
        // Write permission is given back, so the read-only case leaves nothing that blocks
        // removing the scratch folder.
        chosen.getParentDirectory().setReadOnly (false, false);
    }
}

TEST (PresetsTest, FilesThatAreNoPresetChangeNothingAndSaySo)
{
    struct Case { const char* name; juce::String content; const char* message; };
    // A right body with the wrong extension, and the right extension with a foreign XML root, both
    // count as "not a preset". An empty or missing file is "couldn't open".
    const Case cases[] {
        { "Rast.txt", {}, "Not a QuellGrade preset" },
        { "Notes.quellgrade", "<?xml version=\"1.0\"?><NOTES/>", "Not a QuellGrade preset" },
        { "Empty.quellgrade", "", "Couldn't open preset" },
        { "Missing.quellgrade", {}, "Couldn't open preset" },
    };

    for (auto& c : cases)
    {
        App app;
        const auto folder = Presets::prepareFolder();
        const auto file = folder.getChildFile (c.name);
        setOutputGain (app, 0.3f);
        // Real save data goes into "Rast.txt", so only its extension can be the reason it is
        // refused.
        if (juce::String (c.name) == "Rast.txt")
            file.replaceWithData (app.processor->createSaveData().getData(), app.processor->createSaveData().getSize());
        else if (juce::String (c.name) != "Missing.quellgrade")
            file.replaceWithText (c.content);

        setOutputGain (app, 0.8f);
        app.bar().openPreset (file);
        testsupport::pumpPosted (100);
        // A refused file leaves the gain set before opening.
        EXPECT_NEAR (outputGain (app), 0.8f, 1.0e-6f) << c.name;
        EXPECT_EQ (app.flashText(), c.message) << c.name;
    }
}

// A file larger than any state the processor takes is refused by its size: its bytes are never read.
TEST (PresetsTest, HugeFileIsRefusedWithoutBeingRead)
{
    App app;
    const auto file = Presets::prepareFolder().getChildFile ("Huge.quellgrade");
    ASSERT_TRUE (file.create().wasOk());
    // Sparse: it takes no room on the disk, and reads as zeros.
    ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), (off_t) korvel::InputGate::largestDocument + 1), 0);
    setOutputGain (app, 0.8f);

    const auto readBefore = bytesReadSoFar();
    ASSERT_GE (readBefore, 0) << "no /proc/self/io";
    app.bar().openPreset (file);
    // The counter also counts other threads' reads, hence the 1 MiB slack. A file read in full
    // would far exceed it.
    EXPECT_LT (bytesReadSoFar() - readBefore, 1024 * 1024);

    testsupport::pumpPosted (100);
    EXPECT_EQ (app.flashText(), "Not a QuellGrade preset");
    EXPECT_NEAR (outputGain (app), 0.8f, 1.0e-6f);
}

namespace
{
/** Node 2 becomes the instrument with a state of its own, made by its own format. */
testsupport::LargeStateInstrument* selectLargeStateInstrument (App& app)
{
    // Returns null if the selection fails or if the hosted processor is not a
    // LargeStateInstrument.
    auto& p = *app.processor;
    testsupport::makeLargeStateInstrumentKnownTo (p);
    if (! hosttest::selectInstrument (p, testsupport::LargeStateInstrument::description()))
        return nullptr;
    return dynamic_cast<testsupport::LargeStateInstrument*> (app.instrument()->getProcessor());
}
} // namespace

// A sampler that embeds its samples can make the state larger than any preset that opens: such a preset was not
// saved at all, and the user was told only "Couldn't save preset". Now the preset holds everything but the
// instrument's own state: over a preset with the same instrument it keeps the state that one held, otherwise the
// instrument opens with its own defaults; the save says so, and so does the opening. A small largest state stands
// for the real one.
TEST (PresetsTest, AnInstrumentsStateTooLargeToOpenIsLeftOutOfThePresetAndTheSaveSaysSo)
{
    struct Case
    {
        const char* name;
        bool overAPresetWithTheInstrument;
        juce::MemoryBlock opensWith;
        const char* saved;
        const char* opened;
    };
    // 5000 bytes fit easily under the largest state, so this state is saved whole.
    const auto before = testsupport::LargeStateInstrument::samples (5000, 'A');
    const Case cases[] {
        { "over a preset with the instrument", true, before,
          "Preset saved without the instrument's state, which is too large to keep: it keeps the state the preset held before.",
          "The instrument's state was too large to keep, so it opens with the state it had before." },
        { "as a new preset", false, { testsupport::LargeStateInstrument::defaults, strlen (testsupport::LargeStateInstrument::defaults) },
          "Preset saved without the instrument's state, which is too large to keep: the instrument opens with its own defaults.",
          "The instrument's state was too large to keep, so it opens with its own defaults." },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        App app;
        // 200 KiB becomes the limit for both saving and opening in this run.
        app.processor->largestState = 200 * 1024;
        auto* instrument = selectLargeStateInstrument (app);
        ASSERT_NE (instrument, nullptr);
        instrument->state = before;
        const auto folder = Presets::prepareFolder();
        const auto file = folder.getChildFile ("Bayati.quellgrade");
        // Only the first case first writes a preset that holds the small state.
        if (c.overAPresetWithTheInstrument)
        {
            app.bar().savePreset (file);
            ASSERT_TRUE (file.existsAsFile());
        }

        setOutputGain (app, 0.8f);
        app.writeTuning (4, -50.0f);
        // A state as large as the limit, plus the rest of the preset, goes over it.
        instrument->state = testsupport::LargeStateInstrument::samples (app.processor->largestState);
        // Clearing the flash makes sure the wait below sees only the message from this save.
        app.clearFlash();
        app.bar().savePreset (file);
        testsupport::pumpPosted (30);
        // The overwrite question comes only when the file already exists, that is, only in the
        // first case.
        if (c.overAPresetWithTheInstrument)
        {
            auto& question = app.editor->flash.okCancelComponent;
            ASSERT_TRUE (question.isVisible());
            question.okButton.onClick();
        }
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return app.flashText() == c.saved; })) << app.flashText();
        EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Bayati.quellgrade" }));
        // The file that was written is no larger than the limit, so it can be opened.
        EXPECT_LE ((size_t) file.getSize(), app.processor->largestState);

        app.restart();
        // The restart drops the test format and type, so both are registered again before opening.
        app.processor->formatManager.addFormat (new testsupport::LargeStateFormat());
        app.processor->knownPluginList.addType (testsupport::LargeStateInstrument::description());
        app.bar().openPreset (file);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return app.instrument() != nullptr; }));
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return std::abs (outputGain (app) - 0.8f) < 1.0e-6f; }));
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return std::abs (app.tuning (4) + 50.0f) < 1.0e-3f; }));
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return app.flashText() == c.opened; })) << app.flashText();
        auto* opened = dynamic_cast<testsupport::LargeStateInstrument*> (app.instrument()->getProcessor());
        ASSERT_NE (opened, nullptr);
        // The reopened state is the 5000 'A' bytes kept from the older preset, or the instrument's
        // defaults for a new one.
        EXPECT_TRUE (opened->state == c.opensWith) << opened->state.getSize() << " bytes";
    }
}

TEST (PresetsTest, PresetNamingAnUnknownInstrumentRestoresTheRestAndSaysSo)
{
    App app;
    ASSERT_TRUE (app.select (hosttest::testSynth()));
    setOutputGain (app, 0.3f);
    const auto file = Presets::prepareFolder().getChildFile ("Kurd.quellgrade");
    app.bar().savePreset (file);
    ASSERT_TRUE (file.existsAsFile());

    app.restart();
    // Without the type, the preset's instrument cannot be created, but everything else in it still
    // applies.
    app.processor->knownPluginList.removeType (hosttest::testSynth());
    app.bar().openPreset (file);
    testsupport::pumpPosted (300);
    EXPECT_EQ (app.instrument(), nullptr);
    EXPECT_NEAR (outputGain (app), 0.3f, 1.0e-6f);
    // The gain came back from the file, while the instrument stays empty and the failure is
    // reported.
    EXPECT_EQ (app.flashText(), "Couldn't create plugin");
}
