// The plug-in edition's editor in this process, without a display: its fixed layout, its tabs, what it holds
// while it lives, and two instances side by side.
#include "FilterTestSupport.h"
#include "QuellgradeAudioProcessor.h"
#include "QuellgradeAudioProcessorEditor.h"
#include "Screenshots.h"
#include "TabChecks.h"
#include <gtest/gtest.h>

using filtertest::writeScreenshot;
using testsupport::pumpPosted;

namespace
{
struct EditedFilter
{
    EditedFilter()
    {
        pumpPosted();
        editor.reset (dynamic_cast<QuellgradeAudioProcessorEditor*> (processor.createEditor()));
        editor->setVisible (true); // as the host's window makes it
        pumpPosted();
    }

    ~EditedFilter()
    {
        editor.reset();
        pumpPosted();
    }

    std::vector<bool> visiblePages() const
    {
        return { editor->scalePage.isVisible(), editor->explorerPage.isVisible(), editor->settingsPage.isVisible(),
                 editor->helpPage.isVisible() };
    }

    QuellgradeAudioProcessor processor;
    std::unique_ptr<QuellgradeAudioProcessorEditor> editor;
};

struct FilterEditor : ::testing::Test
{
    testsupport::ScopedTempHome home;
};

/** Notes every look-and-feel change that reaches it, with the look-and-feel it then sees. */
struct LookAndFeelProbe : juce::Component
{
    void lookAndFeelChanged() override { seen.push_back (&getLookAndFeel()); }
    std::vector<juce::LookAndFeel*> seen;
};
} // namespace

TEST_F (FilterEditor, FixedSizeAndLayout)
{
    EditedFilter f;
    auto& e = *f.editor;
    EXPECT_EQ (e.getWidth(), 680);
    EXPECT_EQ (e.getHeight(), 448);
    EXPECT_FALSE (e.isResizable());

    using R = juce::Rectangle<int>;
    const R page448 { 5, 53, 670, 390 }, page40 { 5, 45, 670, 0 };
    // At the fixed size, and at a height where the message layer and the pages would come out negative.
    const std::vector<std::tuple<int, std::vector<std::pair<juce::Component*, R>>>> cases {
        { 448, { { &e.pageOverlay, { 0, 0, 680, 448 } }, { &e.flash, { 20, 388, 640, 40 } }, { &e.header, { 9, 9, 662, 30 } },
                 { &e.scalePage, page448 }, { &e.explorerPage, page448 }, { &e.settingsPage, page448 }, { &e.helpPage, page448 } } },
        { 40, { { &e.pageOverlay, { 0, 0, 680, 40 } }, { &e.flash, { 20, 20, 640, 0 } }, { &e.header, { 9, 9, 662, 22 } },
                { &e.scalePage, page40 }, { &e.explorerPage, page40 }, { &e.settingsPage, page40 }, { &e.helpPage, page40 } } },
    };
    for (auto& [height, table] : cases)
    {
        e.setSize (680, height);
        for (auto& [component, bounds] : table)
            EXPECT_EQ (component->getBounds(), bounds) << "height " << height << ": " << component->getName();
    }
    e.setSize (680, 448);
    EXPECT_EQ (e.header.buttonGroup.getBounds(), R (108, 0, 440, 30));

    // Bottom to top: header, the pages, the overlay, the message layer above everything.
    const std::vector<juce::Component*> order { &e.header, &e.scalePage, &e.explorerPage, &e.settingsPage, &e.helpPage,
                                                &e.pageOverlay, &e.flash };
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT (e.getIndexOfChildComponent (order[i - 1]), e.getIndexOfChildComponent (order[i]));
    EXPECT_FALSE (e.pageOverlay.isVisible());
    EXPECT_TRUE (e.flash.isVisible());
    // The host owns the devices, and there is no instrument to manage.
    EXPECT_FALSE (e.settingsPage.managePluginsButton.isVisible());
    EXPECT_FALSE (e.settingsPage.ioSettingsButton.isVisible());

    const auto image = e.createComponentSnapshot ({ 0, 0, 680, 448 }, false);
    EXPECT_EQ (image.getPixelAt (2, 46), korvel::Colours::windowBackground);
    EXPECT_EQ (image.getPixelAt (2, 48), korvel::Colours::separator);
    EXPECT_EQ (image.getPixelAt (677, 47), korvel::Colours::separator);
}

// Both editors select the first tab through the group, so the group knows it is current from the start.
TEST_F (FilterEditor, FirstTabIsCurrentByNumberAndTabsShowTheirPage)
{
    EditedFilter f;
    testsupport::expectTabsShowExactlyTheirPage (*f.editor, [&f] { return f.visiblePages(); });
}

TEST_F (FilterEditor, HoldsItsRegistryEntriesAndLookAndFeelOnlyWhileItLives)
{
    QuellgradeAudioProcessor processor;
    pumpPosted();
    auto& registry = processor.commonObjects;
    EXPECT_EQ (registry.getObject<void> ("PageOverlay"), nullptr);
    EXPECT_EQ (registry.getObject<void> ("FlashComponent"), nullptr);

    // Another instance, or the host, may have made a different look-and-feel the default since.
    juce::LookAndFeel_V4 hostDefault;
    juce::LookAndFeel::setDefaultLookAndFeel (&hostDefault);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* e = dynamic_cast<QuellgradeAudioProcessorEditor*> (editor.get());
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (registry.getObject<void> ("PageOverlay"), &e->pageOverlay);
    EXPECT_EQ (registry.getObject<void> ("FlashComponent"), &e->flash);
    EXPECT_EQ (&e->getLookAndFeel(), &processor.lookAndFeel.get());
    EXPECT_EQ (&e->scalePage.getLookAndFeel(), &processor.lookAndFeel.get());
    // What the members made from the default while they were built is made again from the editor's own.
    auto& dial = *e->scalePage.tuningKnobs[0];
    for (auto* child : dial.getChildren())
        if (auto* textBox = dynamic_cast<juce::Label*> (child))
            EXPECT_EQ (textBox->findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack) << "a dial's text box has JUCE's outline";

    LookAndFeelProbe probe;
    e->addChildComponent (probe);
    editor.reset();
    ASSERT_FALSE (probe.seen.empty()) << "the editor never gave its look-and-feel back";
    EXPECT_EQ (probe.seen.back(), &hostDefault);
    EXPECT_EQ (registry.getObject<void> ("PageOverlay"), nullptr);
    EXPECT_EQ (registry.getObject<void> ("FlashComponent"), nullptr);

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// Two instances in one process: what one editor shows and closes never reaches the other.
TEST_F (FilterEditor, TwoInstancesKeepTheirOverlaysAndMessagesApart)
{
    EditedFilter a, b;
    auto& ea = *a.editor;
    auto& eb = *b.editor;

    ea.scalePage.openSaveScalePage();
    ea.flash.flashMessage ("only in the first", 5);
    pumpPosted (50);
    EXPECT_TRUE (ea.pageOverlay.isVisible());
    EXPECT_FALSE (eb.pageOverlay.isVisible());
    EXPECT_TRUE (ea.flash.messageComponent.isVisible());
    EXPECT_FALSE (eb.flash.messageComponent.isVisible());

    eb.header.buttonGroup.getButtonsAsVector()[2]->triggerClick();
    pumpPosted (20);
    EXPECT_EQ (a.visiblePages(), (std::vector<bool> { true, false, false, false }));
    EXPECT_EQ (b.visiblePages(), (std::vector<bool> { false, false, true, false }));

    // B's overlay and message layer are its own, and stay when A's editor goes.
    eb.scalePage.openSaveScalePage();
    pumpPosted (50);
    a.editor.reset();
    pumpPosted (50);
    EXPECT_EQ (a.processor.commonObjects.getObject<void> ("PageOverlay"), nullptr);
    EXPECT_EQ (b.processor.commonObjects.getObject<void> ("PageOverlay"), &eb.pageOverlay);
    EXPECT_EQ (b.processor.commonObjects.getObject<void> ("FlashComponent"), &eb.flash);
    EXPECT_TRUE (eb.pageOverlay.isVisible());
    EXPECT_EQ (eb.pageOverlay.pageDisplay.titleLabel.getText(), "Save Scale");
}

// A host that loads an instance, then a second, and closes the first (JUCE's own LV2 host does so).
TEST_F (FilterEditor, ClosingOneInstanceLeavesTheOthersLook)
{
    auto first = std::make_unique<QuellgradeAudioProcessor>();
    QuellgradeAudioProcessor second;
    pumpPosted();
    const auto snapshot = [&second]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (second.createEditor());
        editor->setVisible (true);
        pumpPosted (300);
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    };
    const auto whileBothLive = snapshot();

    first.reset();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &second.lookAndFeel.get()) << "menus without a parent would change";
    const auto afterwards = snapshot();
    ASSERT_EQ (afterwards.getBounds(), whileBothLive.getBounds());
    int differing = 0;
    for (int y = 0; y < afterwards.getHeight(); ++y)
        for (int x = 0; x < afterwards.getWidth(); ++x)
            differing += afterwards.getPixelAt (x, y) != whileBothLive.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
    if (differing != 0)
        filtertest::writePng (afterwards, "filter-editor-after-another-instance-closed");
}

// What changed while no editor was open (host automation, a restored state) shows in the next one.
TEST_F (FilterEditor, OpenedAfterChangesWithoutAnEditorShowsThem)
{
    struct Case
    {
        const char* what;
        std::function<void (QuellgradeAudioProcessor&)> change;
        double centsE;
        int midiFormat; // 1 Mono, 2 MPE
    };
    const std::vector<Case> cases {
        { "automation", [] (QuellgradeAudioProcessor& p) { filtertest::sharpenE (p); }, 50.0, 1 },
        { "restored state", [] (QuellgradeAudioProcessor& p)
          {
              const auto sharp = filtertest::stateWithSharpE (p);
              p.setStateInformation (sharp.getData(), (int) sharp.getSize());
          }, 50.0, 1 },
        { "restored MPE state", [] (QuellgradeAudioProcessor& p)
          {
              const auto mpe = filtertest::stateWithMpe (p);
              p.setStateInformation (mpe.getData(), (int) mpe.getSize());
          }, 0.0, 2 },
    };
    for (auto& c : cases)
    {
        QuellgradeAudioProcessor processor;
        pumpPosted();
        // An editor opened and closed first, as a host does when the user looks and closes the view.
        std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor()).reset();
        c.change (processor);
        pumpPosted (100);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto& e = dynamic_cast<QuellgradeAudioProcessorEditor&> (*editor);
        pumpPosted (100);
        EXPECT_DOUBLE_EQ (e.scalePage.tuningKnobs[4]->getValue(), c.centsE) << c.what;
        EXPECT_TRUE (e.settingsPage.midiFormatButtons.getButtonsAsVector()[(size_t) c.midiFormat - 1]->getToggleState()) << c.what;
        EXPECT_TRUE (e.scalePage.isVisible()) << c.what;
    }
}

TEST_F (FilterEditor, ScreenshotsOfEveryPage)
{
    EditedFilter f;
    auto tabs = f.editor->header.buttonGroup.getButtonsAsVector();
    const char* names[] = { "scale", "explorer", "settings", "help" };
    for (size_t i = 0; i < 4; ++i)
    {
        tabs[i]->triggerClick();
        pumpPosted (400); // fades and posted updates
        writeScreenshot (*f.editor, juce::String ("filter-editor-") + names[i] + "-page");
    }
    tabs[0]->triggerClick();
    f.editor->scalePage.openSaveScalePage();
    pumpPosted (400);
    writeScreenshot (*f.editor, "filter-editor-save-scale-page");
}

