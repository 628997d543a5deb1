#include "PagesTestSupport.h"

#include "FakeXdgOpen.h"
#include "FileSaveNameSelection.h"

#include <RealFolders.h>
#include <ScaleController.h>

// The Explorer page against the real tree, scale controller, engine and user-scale file in a temporary home.
using namespace editortest;
using namespace pagestest;

namespace
{
juce::String scaleJson (const juce::String& name, const juce::String& root, const juce::String& tuning)
{
    return "{\"name\": \"" + name + "\", \"root\": \"" + root + "\", \"tuning\": [" + tuning + "]}";
}

const juce::String flat ("0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0");

struct ExplorerPage : ::testing::Test
{
    ExplorerPage()
    {
        host.editor->header.buttonGroup.selectItem (2);
        testsupport::pumpPosted (30);
    }

    ExplorerComponent& page() { return host.editor->pages.explorerPage; }
    ExplorerListBoxModel& list() { return page().list; }
    korvel::ScaleController& controller() { return host.processor->scaleController; }
    juce::File userFile() const { return korvel::getUserScalesFile(); }

    void writeUserScales (const juce::String& text)
    {
        userFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (userFile().replaceWithText (text));
        reload();
    }

    void reload()
    {
        controller().loadAvailableScales (korvel::ScaleController::parseBuiltInScales(), userFile());
        testsupport::pumpPosted (30);
    }

    int builtIns() const { return 70; }

    ExplorerListBoxModelRow* row (int r)
    {
        list().listBox.scrollToEnsureRowIsOnscreen (r);
        return dynamic_cast<ExplorerListBoxModelRow*> (list().listBox.getComponentForRowNumber (r));
    }

    juce::StringArray rowNames()
    {
        juce::StringArray names;
        for (auto& s : list().scales)
            names.add (s.name);
        return names;
    }

    juce::StringArray fileNames()
    {
        juce::StringArray names;
        const auto parsed = juce::JSON::parse (userFile());
        if (auto* array = parsed.getArray())
            for (auto& s : *array)
                names.add (s["name"].toString());
        return names;
    }

    /** Clicks "Delete" on a row and answers the question. */
    void deleteRow (int r, bool ok)
    {
        auto* rowComponent = row (r);
        ASSERT_NE (rowComponent, nullptr);
        ASSERT_TRUE (rowComponent->deleteButton.isVisible());
        rowComponent->deleteButton.onClick();
        answer (host, ok);
    }

    void apply (int r)
    {
        list().listBox.selectRow (r);
        testsupport::pumpPosted (60);
    }

    EditorHost host;
};
} // namespace

TEST_F (ExplorerPage, LayoutOfThePageAndOfARow)
{
    ASSERT_EQ (page().getBounds(), juce::Rectangle<int> (0, 0, 730, 385));
    EXPECT_EQ (list().getBounds(), juce::Rectangle<int> (59, 24, 612, 337));
    EXPECT_EQ (list().listBox.getBounds(), list().getLocalBounds());
    EXPECT_EQ (list().listBox.getRowHeight(), 50);

    ExplorerListBoxModelRow rowComponent (&host.processor->commonObjects, controller().getAvailableScales()[0]);
    struct Case { int width, height; juce::Rectangle<int> preview, button, name; float keyWidth; };
    const Case cases[] {
        { 612, 50, { 447, 5, 160, 40 }, { 397, 12, 45, 26 }, { 0, 0, 397, 50 }, 23.0f },
        { 215, 50, { 50, 5, 160, 40 }, { 0, 12, 45, 26 }, { 0, 0, 0, 50 }, 23.0f },
        // Narrower than the preview's slot: everything goes to the preview, nothing to the name or the button.
        { 150, 50, { 5, 5, 140, 40 }, { 0, 12, 0, 26 }, { 0, 0, 0, 50 }, 21.0f },
    };
    for (auto& c : cases)
    {
        rowComponent.setSize (c.width, c.height);
        EXPECT_EQ (rowComponent.preview.getBounds(), c.preview) << c.width;
        EXPECT_EQ (rowComponent.deleteButton.getBounds(), c.button) << c.width;
        EXPECT_EQ (rowComponent.nameLabel.getBounds(), c.name) << c.width;
        EXPECT_FLOAT_EQ (rowComponent.preview.getKeyWidth(), c.keyWidth) << c.width;
    }
    rowComponent.setSize (0, 50); // not laid out, and nothing fails
}

TEST_F (ExplorerPage, RowsShowTheirOwnCopyAndOnlyUserScalesHaveDelete)
{
    ASSERT_EQ (list().getNumRows(), builtIns());
    for (int r : { 0, 1, builtIns() - 1 })
        EXPECT_FALSE (row (r)->deleteButton.isVisible()) << r;

    writeUserScales ("[" + scaleJson ("Mine", "D", flat) + "]");
    ASSERT_EQ (list().getNumRows(), builtIns() + 1);
    auto* mine = row (builtIns());
    ASSERT_NE (mine, nullptr);
    EXPECT_TRUE (mine->deleteButton.isVisible());
    EXPECT_EQ (mine->nameLabel.getText(), "Mine");

    // The preview draws the row's own scale, never an entry of a list that a reload replaces.
    EXPECT_EQ (mine->preview.scale, &mine->scale);
    reload();
    EXPECT_EQ (mine->preview.scale, &mine->scale);
    EXPECT_EQ (mine->scale.name, "Mine");

    // A row past the list's end shows nothing, and the component the list box hands over goes.
    EXPECT_EQ (list().refreshComponentForRow (list().getNumRows(), false, new ExplorerListBoxModelRow (&host.processor->commonObjects, mine->scale)), nullptr);
    EXPECT_EQ (list().refreshComponentForRow (list().getNumRows() + 5, false, nullptr), nullptr);
}

TEST_F (ExplorerPage, ClickedRowIsAppliedAndTheEngineBendsByIt)
{
    writeUserScales ("[" + scaleJson ("Bent E", "C", "0, 0, 0, 0, -30, 0, 0, 0, 0, 0, 0, 0") + "]");
    host.processor->scaleModel.setChosenRoot (0);
    testsupport::pumpPosted (50);

    apply (builtIns());
    EXPECT_EQ (list().selectedRow, builtIns());
    EXPECT_EQ (host.parameter (modules::MODULE_SCALE, params::CHOSEN_SCALE).toString(), "Bent E");
    EXPECT_FLOAT_EQ (host.tuning (4), -30.0f);
    // The chosen root is the user's and stays.
    EXPECT_EQ ((int) host.parameter (modules::MODULE_SCALE, params::CHOSEN_ROOT), 0);

    // -30 cents over the default ±2 semitones: 8192 - 30 / 200 * 8192.
    EXPECT_NEAR (host.bendFor (64), 8192 - 30.0 / 200.0 * 8192.0, 1.0);
    EXPECT_TRUE (row (builtIns())->isSelected);
}

TEST_F (ExplorerPage, HighlightFollowsTheScaleNameAndNoNameMeansNoHighlight)
{
    writeUserScales ("[" + scaleJson ("Twin", "C", flat) + ", " + scaleJson ("Other", "C", flat) + ", " + scaleJson ("Twin", "D", flat) + "]");

    // Two rows of one name: the later is highlighted, even right after the earlier was clicked.
    apply (builtIns());
    EXPECT_EQ (list().selectedRow, builtIns() + 2);

    apply (builtIns() + 1);
    EXPECT_EQ (list().selectedRow, builtIns() + 1);

    // A name no row has ("Custom" after a dial moved): no row stays highlighted.
    host.processor->scaleModel.setName ("Custom");
    testsupport::pumpPosted (60);
    EXPECT_EQ (list().selectedRow, -1);
    for (int r : { builtIns(), builtIns() + 1, builtIns() + 2 })
        EXPECT_FALSE (row (r)->isSelected) << r;

    // Row 0 scrolls row 0 into view; a later row scrolls the row above it to the top edge at most.
    host.processor->scaleModel.setName (list().scales[0].name);
    testsupport::pumpPosted (60);
    EXPECT_EQ (list().selectedRow, 0);
    EXPECT_EQ (list().listBox.getRowContainingPosition (1, 1), 0);
}

TEST_F (ExplorerPage, PreviewsUseTheChosenRootAlsoAfterAReload)
{
    writeUserScales ("[" + scaleJson ("Mine", "D", flat) + "]");
    host.processor->scaleModel.setChosenRoot (7);
    testsupport::pumpPosted (50);
    for (auto& scale : list().scales)
        EXPECT_EQ (scale.getRoot(), 7) << scale.name;
    EXPECT_EQ (row (builtIns())->scale.getRoot(), 7);

    // A save or a delete reloads the list: the previews stay on the chosen root.
    reload();
    for (auto& scale : list().scales)
        EXPECT_EQ (scale.getRoot(), 7) << scale.name;
    EXPECT_EQ (row (builtIns())->scale.getRoot(), 7);

    host.processor->scaleModel.setChosenRoot (-1);
    testsupport::pumpPosted (50);
    EXPECT_EQ (row (builtIns())->scale.getRoot(), 2); // "D", its own default root
}

TEST_F (ExplorerPage, DeleteRemovesExactlyTheAskedEntry)
{
    const auto a1 = scaleJson ("A", "C", flat), b = scaleJson ("B", "C", flat), a2 = scaleJson ("A", "E", "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12");
    writeUserScales ("[" + a1 + ", 42, " + b + ", " + a2 + "]");
    ASSERT_EQ (list().getNumRows(), builtIns() + 3);

    // "Cancel" changes nothing; "Delete" applies no scale.
    const auto chosenBefore = host.parameter (modules::MODULE_SCALE, params::CHOSEN_SCALE);
    deleteRow (builtIns() + 2, false);
    EXPECT_EQ (fileNames(), juce::StringArray ({ "A", "", "B", "A" }));
    EXPECT_EQ (list().getNumRows(), builtIns() + 3);
    EXPECT_EQ (host.parameter (modules::MODULE_SCALE, params::CHOSEN_SCALE), chosenBefore);

    // The second "A" goes, not the first, and the value that is no scale stays where it was.
    deleteRow (builtIns() + 2, true);
    auto parsed = juce::JSON::parse (userFile());
    ASSERT_TRUE (parsed.isArray());
    ASSERT_EQ (parsed.size(), 3);
    EXPECT_EQ (parsed[0]["name"].toString(), "A");
    EXPECT_EQ (parsed[0]["root"].toString(), "C");
    EXPECT_EQ ((int) parsed[1], 42);
    EXPECT_EQ (parsed[2]["name"].toString(), "B");
    EXPECT_EQ (rowNames().size(), builtIns() + 2);
    EXPECT_TRUE (userFile().loadFileAsString().contains ("\r\n"));
    EXPECT_TRUE (flashText (host).isEmpty());
}

TEST_F (ExplorerPage, TheAnswerDeletesWhatWasAskedNotWhatTheRowShowsByThen)
{
    writeUserScales ("[" + scaleJson ("First", "C", flat) + ", " + scaleJson ("Second", "C", flat) + "]");
    auto* first = row (builtIns());
    ASSERT_NE (first, nullptr);
    first->deleteButton.onClick();

    // Before the answer, another program adds a scale in front and the list is reloaded: the row now shows
    // "Added"; the question was about "First".
    writeUserScales ("[" + scaleJson ("Added", "C", flat) + ", " + scaleJson ("First", "C", flat) + ", " + scaleJson ("Second", "C", flat) + "]");
    EXPECT_EQ (row (builtIns())->scale.name, "Added");
    answer (host, true);

    // The entry has moved: nothing is deleted, and the user learns why.
    EXPECT_EQ (fileNames(), juce::StringArray ({ "Added", "First", "Second" }));
    EXPECT_TRUE (flashText (host).startsWith ("Couldn't delete 'First'")) << flashText (host);
}

TEST_F (ExplorerPage, FailedDeletesKeepTheFileAndSaySo)
{
    const auto original = "[" + scaleJson ("Mine", "C", flat) + "]";

    struct Case
    {
        const char* what;
        std::function<void (ExplorerPage&)> before;
        std::function<void (ExplorerPage&)> after;
        bool expectMessage;
        juce::String expectedText; // empty: the original text
    };

    const Case cases[] {
        { "file gone", [] (ExplorerPage& t) { t.userFile().deleteFile(); }, {}, false, "<missing>" },
        { "not a list", [] (ExplorerPage& t) { t.userFile().replaceWithText ("{\"name\": \"Mine\"}"); }, {}, true, "{\"name\": \"Mine\"}" },
        { "not JSON", [] (ExplorerPage& t) { t.userFile().replaceWithText ("Mine, Mine"); }, {}, true, "Mine, Mine" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clearFlash (host);
        writeUserScales (original);
        auto* mine = row (builtIns());
        ASSERT_NE (mine, nullptr);
        mine->deleteButton.onClick();
        c.before (*this);
        answer (host, true);

        if (c.expectedText == "<missing>")
        {
            EXPECT_FALSE (userFile().exists());
            // The controller lost its user scales with the file; the list shows what it has.
            EXPECT_EQ (list().getNumRows(), builtIns());
        }
        else
        {
            EXPECT_EQ (userFile().loadFileAsString(), c.expectedText);
        }
        EXPECT_EQ (flashText (host).startsWith ("Couldn't delete 'Mine'"), c.expectMessage) << flashText (host);
    }
}

// A failure that finds a hint on screen (the Settings page's reminder) is shown after it, never dropped for it. The
// layer is left to run its own time here: clearing it between messages would hide a dropped one.
TEST_F (ExplorerPage, FailuresOfThePagesWaitForTheHintOnScreen)
{
    writeUserScales ("[" + scaleJson ("Mine", "C", flat) + "]");
    FileSaveNameSelection savePage (&host.processor->commonObjects);
    testsupport::FakeXdgOpen opener (3);

    struct Case
    {
        const char* what;
        std::function<void()> fail;
        juce::String expected; // the start of the message
    };
    const Case cases[] {
        { "save under a name in use", [&] { savePage.nameBox.setText ("Beyati", juce::dontSendNotification); savePage.saveClicked(); },
          "'Beyati' already exists" },
        { "delete from a file that changed to no list", [&]
          {
              row (builtIns())->deleteButton.onClick();
              userFile().replaceWithText ("Mine, Mine");
              answer (host, true);
          }, "Couldn't delete 'Mine'" },
        { "manual that cannot be opened", [&] { host.editor->pages.helpPage.openManual(); }, "Couldn't open the manual " },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return flashText (host).isEmpty(); }));
        host.editor->flash.flashMessage (SettingsComponent::pitchWheelReminder, 3);
        c.fail();
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return flashText (host).startsWith (c.expected); })) << flashText (host);
    }
}

TEST_F (ExplorerPage, DeleteWaitsForTheLockAndFailsCleanlyWhenItCannotWrite)
{
    const auto original = "[" + scaleJson ("Mine", "C", flat) + "]";

    // Another process holds the lock for longer than a writer waits: nothing is written.
    writeUserScales (original);
    {
        LockHolderProcess holder (korvel::ScaleController::userScalesLockNameFor (userFile()));
        ASSERT_TRUE (holder.locked);
        deleteRow (builtIns(), true);
    }
    EXPECT_EQ (userFile().loadFileAsString(), original);
    EXPECT_TRUE (flashText (host).startsWith ("Couldn't delete 'Mine'")) << flashText (host);

    // A folder nobody may write to: the temporary file cannot be made, and the old file stays whole.
    clearFlash (host);
    {
        ScopedFilePermissionsObeyed obeyed;
        if (! obeyed.active)
            GTEST_SKIP() << "cannot drop the permission override";
        auto folder = userFile().getParentDirectory();
        ASSERT_TRUE (folder.setReadOnly (true, false));
        deleteRow (builtIns(), true);
        folder.setReadOnly (false, false);
    }
    EXPECT_EQ (userFile().loadFileAsString(), original);
    EXPECT_TRUE (flashText (host).startsWith ("Couldn't delete 'Mine'")) << flashText (host);
    EXPECT_EQ (list().getNumRows(), builtIns() + 1);
}

TEST_F (ExplorerPage, ALockOnAnotherScaleFileDoesNotHoldThisOneUp)
{
    // Another user's (or another test's) scale file is locked by a process that never lets go.
    writeUserScales ("[" + scaleJson ("Mine", "C", flat) + "]");
    LockHolderProcess holder (korvel::ScaleController::userScalesLockNameFor (userFile().getSiblingFile ("Other.json")));
    ASSERT_TRUE (holder.locked);

    deleteRow (builtIns(), true);
    EXPECT_EQ (fileNames().size(), 0);
    EXPECT_EQ (list().getNumRows(), builtIns());
}

TEST_F (ExplorerPage, SavedScaleFromTheScalePageAppearsHighlighted)
{
    host.editor->header.buttonGroup.selectItem (1);
    host.scalePage().saveButton.triggerClick();
    testsupport::pumpPosted (30);
    FileSaveNameSelection* savePage = nullptr;
    for (auto* c : host.editor->pageOverlay.getChildren())
        for (auto* d : c->getChildren())
            if (auto* p = dynamic_cast<FileSaveNameSelection*> (d))
                savePage = p;
    ASSERT_NE (savePage, nullptr);
    savePage->nameBox.setText ("Saved Here", juce::dontSendNotification);
    savePage->saveClicked();
    testsupport::pumpUntil ([this] { return list().getNumRows() == builtIns() + 1; });

    ASSERT_EQ (list().getNumRows(), builtIns() + 1);
    EXPECT_EQ (list().scales.getLast().name, "Saved Here");
    EXPECT_EQ (list().selectedRow, builtIns());
}

TEST_F (ExplorerPage, Screenshot)
{
    writeUserScales ("[" + scaleJson ("My Own Scale", "D", "0, 0, -14, 0, 0, 0, 0, -31, 0, 0, 0, 0") + "]");
    apply (builtIns());
    writeScreenshot (*host.editor, "explorer_page");
}
