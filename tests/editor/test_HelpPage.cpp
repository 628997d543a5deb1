/*
 * Tests the Help page, chosen as header item 4 in a fresh EditorHost: the three buttons choose
 * which guide the viewport shows, the layout at 730×385 and when squeezed, the texts and pictures
 * the guides are built with, and the manual link. Opening the manual and openWithDesktop are
 * checked through a FakeXdgOpen object, whose record holds the arguments it received and whose
 * constructor number decides the exit (0 succeeds, 3 is reported as a failure). A last group runs
 * several processes at once to check that each FakeXdgOpen keeps a record of its own.
 */
#include "PagesTestSupport.h"

#include "DesktopOpener.h"
#include "FakeXdgOpen.h"
#include "SideBySide.h"

// The Help page: guides, layout, texts, pictures and the manual link, with a stand-in for xdg-open.
using namespace editortest;
using namespace pagestest;
using testsupport::FakeXdgOpen;

namespace
{
struct HelpPage : ::testing::Test
{
    HelpPage() { host.editor->header.buttonGroup.selectItem (4); }

    HelpComponent& page() { return host.editor->pages.helpPage; }

    EditorHost host;
};
} // namespace

TEST_F (HelpPage, ButtonsChooseTheGuide)
{
    auto& p = page();
    EXPECT_EQ (p.viewport.getViewedComponent(), &p.quellgradeGuide);
    EXPECT_TRUE (p.quellgradeButton.getToggleState());
    EXPECT_FALSE (p.pluginsButton.getToggleState());
    EXPECT_FALSE (p.setupButton.getToggleState());

    const std::pair<korvel::UnderlinedTextButton*, HelpGuide*> choices[] {
        { &p.pluginsButton, &p.pluginGuide }, { &p.setupButton, &p.hostSetupGuide }, { &p.quellgradeButton, &p.quellgradeGuide },
    };
    // Each click comes after scrolling to y 50, so a position of 0 afterwards shows that switching
    // guides rewinds the viewport; the last choice returns to the quellgrade guide, leaving the
    // page as it began.
    for (auto& [b, guide] : choices)
    {
        p.viewport.setViewPosition (0, 50);
        b->triggerClick();
        testsupport::pumpPosted (20);
        EXPECT_EQ (p.viewport.getViewedComponent(), guide);
        EXPECT_EQ (p.viewport.getViewPositionY(), 0); // another guide starts at its top
        // Exactly one button is lit, the one just clicked.
        for (auto* other : { &p.quellgradeButton, &p.pluginsButton, &p.setupButton })
            EXPECT_EQ (other->getToggleState(), other == b);
    }

    // The button already on leaves the guide where it was scrolled to.
    p.viewport.setViewPosition (0, 40);
    // Clicking the lit quellgrade button is no switch, so the 40 offset survives.
    p.quellgradeButton.triggerClick();
    testsupport::pumpPosted (20);
    EXPECT_EQ (p.viewport.getViewPositionY(), 40);
}

TEST_F (HelpPage, LayoutAtThePageSize)
{
    auto& p = page();
    ASSERT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 730, 385));
    EXPECT_EQ (p.manualLink.getBounds(), juce::Rectangle<int> (59, 332, 612, 29));
    // The three 91-wide buttons sit side by side and are centred: 3 × 91 = 273, and (730 − 273) /
    // 2 = 228.5 gives x 228, then 319 and 410.
    EXPECT_EQ (p.quellgradeButton.getBounds(), juce::Rectangle<int> (228, 0, 91, 29));
    EXPECT_EQ (p.pluginsButton.getBounds(), juce::Rectangle<int> (319, 0, 91, 29));
    EXPECT_EQ (p.setupButton.getBounds(), juce::Rectangle<int> (410, 0, 91, 29));
    // The 59-pixel side margins leave 612 (59 + 612 + 59 = 730); the viewport runs from 63 to 322,
    // and the link starts 10 below it, at 332.
    EXPECT_EQ (p.viewport.getBounds(), juce::Rectangle<int> (59, 63, 612, 259));
    for (auto* guide : std::initializer_list<HelpGuide*> { &p.quellgradeGuide, &p.pluginGuide, &p.hostSetupGuide })
    {
        // Each guide is 10 narrower than the viewport and, at 360, taller than its 259, so it
        // scrolls; this is why the offsets of 40 and 50 above are reachable.
        EXPECT_EQ (guide->getWidth(), 602);
        EXPECT_EQ (guide->getHeight(), 360);
    }

    // The first two guides put the text left of the picture; the third mirrors them.
    EXPECT_EQ (p.quellgradeGuide.labels[0].getBounds(), juce::Rectangle<int> (5, 5, 387, 110));
    // In this layout the picture starts 15 after the label's right edge (5 + 387 = 392) and ends
    // at 592, 10 short of the guide's 602.
    EXPECT_EQ (p.quellgradeGuide.images[0].getBounds(), juce::Rectangle<int> (407, 10, 185, 100));
    // Rows are 120 high (3 × 120 = 360), so the third label sits at 240 + 5 = 245.
    EXPECT_EQ (p.pluginGuide.labels[2].getBounds(), juce::Rectangle<int> (5, 245, 387, 110));
    EXPECT_EQ (p.hostSetupGuide.labels[0].getBounds(), juce::Rectangle<int> (205, 0, 397, 120));
    // Mirrored: the picture spans 10 to 195 and the label starts 10 after it, at 205, running to
    // 602.
    EXPECT_EQ (p.hostSetupGuide.images[0].getBounds(), juce::Rectangle<int> (10, 10, 185, 100));

    // Narrower than its margins: no negative size anywhere.
    p.setSize (10, 385);
    // At width 10 the two 59 margins exceed the width, so these widths stop at 0.
    EXPECT_EQ (p.manualLink.getWidth(), 0);
    EXPECT_EQ (p.viewport.getWidth(), 0);
    EXPECT_EQ (p.pluginGuide.getWidth(), 0);
}

TEST_F (HelpPage, TextsAndPicturesAsBuilt)
{
    auto& p = page();
    const juce::StringArray expected[] {
        { "Tuning for each key can be set with the Dial above and below each key",
          "Clicking on a key will toggle the selected tuning value on and off",
          "There are two midi output modes, 'Mono' will send pitch wheel messages to your synth while 'MPE' will create "
          "MPE messages to any synth that supports it, allowing for the individual detune of notes" },
        { "The QuellGrade comes in two editions to allow for maximum compatibility, the 'QuellGrade' application and "
          "the 'QuellGrade Filter' plugin (LV2 and VST3)",
          "The QuellGrade application is able to host and retune your desired Synth or Sampler (VST3 or LV2), it "
          "filters the Midi input to your synth",
          "In DAWs that support MIDI effect plugins, such as Ardour or REAPER, it is convenient to use the "
          "'QuellGrade Filter' plugin, This can be inserted onto your track before the instrument and will send "
          "retuned midi output to your synth" },
        { "You will need to run the Plugin Manager in the QuellGrade application before you can run plugins through "
          "the host",
          "Once the scan is complete you will be able to host VST3 and LV2 plugins from within the QuellGrade",
          "Remember to set the pitch wheel range to match in your instrument plugin and in the QuellGrade settings to "
          "ensure an accurate tuning" },
    };
    // sizes[g][r] is the pixel size of picture r of guide g, the same numbers
    // PictureFilesHaveTheirSizes reads from the files.
    const std::pair<int, int> sizes[3][3] {
        { { 320, 166 }, { 506, 305 }, { 285, 108 } },
        { { 1360, 895 }, { 110, 74 }, { 186, 122 } },
        { { 1024, 1024 }, { 436, 310 }, { 667, 257 } },
    };
    const HelpGuide* guides[] { &p.quellgradeGuide, &p.pluginGuide, &p.hostSetupGuide };
    for (int g = 0; g < 3; ++g)
    {
        for (int r = 0; r < 3; ++r)
        {
            EXPECT_EQ (guides[g]->labels[(size_t) r].getText(), expected[g][r]);
            const auto image = guides[g]->images[(size_t) r].getImage();
            ASSERT_TRUE (image.isValid()) << g << " " << r;
            EXPECT_EQ (image.getWidth(), sizes[g][r].first) << g << " " << r;
            EXPECT_EQ (image.getHeight(), sizes[g][r].second) << g << " " << r;
        }
    }
    EXPECT_EQ (p.manualLink.getButtonText(), "More details at the QuellGrade Manual");
    // A minimum horizontal scale of 1 keeps the label from squeezing its text narrower to fit.
    EXPECT_FLOAT_EQ (p.quellgradeGuide.labels[0].getMinimumHorizontalScale(), 1.0f);
}

TEST_F (HelpPage, PictureFilesHaveTheirSizes)
{
    const std::pair<const char*, std::pair<int, int>> files[] {
        { "setup_dial.png", { 320, 166 } }, { "setup_enabled_key.png", { 506, 305 } }, { "setup_mono_mpe.png", { 285, 108 } },
        { "setup_main.png", { 1360, 895 } }, { "setup_logic.png", { 110, 74 } }, { "setup_reaper.png", { 186, 122 } },
        { "appstore.png", { 1024, 1024 } }, { "setup_scan_image.png", { 436, 310 } }, { "setup_pitch_range.png", { 667, 257 } },
    };
    for (auto& [name, size] : files)
    {
        // The files are read straight from QG_HELP_PICTURES_DIR, so this checks the pictures
        // themselves, alpha channel included, apart from the page.
        const auto image = juce::ImageFileFormat::loadFrom (juce::File (QG_HELP_PICTURES_DIR).getChildFile (name));
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_EQ (image.getWidth(), size.first) << name;
        EXPECT_EQ (image.getHeight(), size.second) << name;
        EXPECT_TRUE (image.hasAlphaChannel()) << name;
    }
}

TEST_F (HelpPage, TheLinkOpensTheInstalledManualWithoutAShell)
{
    auto& p = page();
    ASSERT_TRUE (p.manual.existsAsFile()) << p.manual.getFullPathName();
    // The manual is looked for beside the running executable.
    EXPECT_EQ (p.manual.getParentDirectory(), juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());
    EXPECT_TRUE (p.manual.loadFileAsString().contains ("QuellGrade Manual"));
    EXPECT_TRUE (p.manualLink.getURL().isEmpty()); // the button's own launch would go through a shell

    {
        // Exit code 0: the opener succeeds and no failure is flashed.
        FakeXdgOpen opener (0);
        p.manualLink.triggerClick();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return opener.record.existsAsFile(); }));
        // pumpUntil only waits for the record to appear; the further 300 pumps give a late failure
        // message time to show before the flash is checked for being empty.
        testsupport::pumpPosted (300);
        EXPECT_EQ (opener.arguments(), juce::StringArray (p.manual.getFullPathName()));
        EXPECT_TRUE (flashText (host).isEmpty());
        opener.record.deleteFile();
    }

    // An opener that fails is reported.
    {
        // A non-zero exit shows a flash naming the manual's full path.
        FakeXdgOpen opener (3);
        p.manualLink.triggerClick();
        EXPECT_TRUE (testsupport::pumpUntil ([this] { return flashText (host).isNotEmpty(); }));
        EXPECT_EQ (flashText (host), "Couldn't open the manual " + p.manual.getFullPathName());
        opener.record.deleteFile();
    }
}

TEST_F (HelpPage, OpenerTakesEveryCharacterOfAPathLiterally)
{
    FakeXdgOpen opener (0);
    // The folder and file names carry shell syntax ($(...), backticks, quotes and a semicolon);
    // passed through a shell, they would create the files checked below.
    const auto folder = opener.folder.getChildFile ("we$(touch pwned)ird `touch pwned2` \"name\"");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("a; touch pwned3.html");
    ASSERT_TRUE (file.create());

    std::optional<bool> result;
    quellgrade::openWithDesktop (file, [&] (bool ok) { result = ok; });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return result.has_value(); }));
    EXPECT_TRUE (*result);
    // The opener received the whole path as one argument.
    EXPECT_EQ (opener.arguments(), juce::StringArray (file.getFullPathName()));
    for (auto* name : { "pwned", "pwned2", "pwned3.html" })
    {
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile (name).exists()) << name;
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name;
    }
    opener.record.deleteFile();
}

// Copies of a test running side by side start their stand-ins at the same moment: each copy must find its own
// arguments in its own record while all the stand-ins live, never another's, nor a record another took away.
TEST (FakeXdgOpenSideBySide, StandInsMadeAtOnceInSeveralProcessesKeepRecordsOfTheirOwn)
{
    // Ten rounds repeat the race; copiesThatPass runs 8 copies and returns how many returned true,
    // so every copy must pass in every round.
    for (int round = 0; round < 10; ++round)
    {
        const auto withOwnRecord = testsupport::copiesThatPass (8, [] (const std::function<void()>& together)
        {
            FakeXdgOpen opener (0);
            together(); // no copy opens before every stand-in is made
            const auto mine = "copy " + juce::String ((int) getpid());
            // std::system runs xdg-open through a shell with the single-quoted name "copy " plus
            // this process's id; a copy passes only if the exit is 0 and its own record holds
            // exactly that one argument.
            return std::system (("xdg-open '" + mine + "'").toRawUTF8()) == 0 && opener.arguments() == juce::StringArray (mine);
        });
        ASSERT_EQ (withOwnRecord, 8) << "round " << round;
    }
}

TEST_F (HelpPage, Screenshots)
{
    auto& p = page();
    writeScreenshot (*host.editor, "help_page");
    // showGuide takes the guide's index in button order: 1 for plugins, 2 for host setup, as the
    // screenshot names show.
    p.showGuide (1);
    writeScreenshot (*host.editor, "help_page_plugins");
    p.showGuide (2);
    writeScreenshot (*host.editor, "help_page_setup");
}
