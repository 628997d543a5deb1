/*
 * Checks the editor that EditorHost builds: the fixed bounds and stacking order of its children,
 * the header's layout at several widths, that each tab shows its page, that the overlay and
 * message layer sit in the processor's common objects only while an editor exists, the painted
 * background, and that the page container sizes its pages without showing any. Each test makes its
 * own host, so no state carries over between tests.
 */
#include "EditorTestSupport.h"
#include "TabChecks.h"

// The application's editor: its fixed layout, the tabs and what lives exactly as long as it does.
using namespace editortest;

TEST (Editor, ChildrenHaveTheirFixedBounds)
{
    EditorHost host;
    auto& e = *host.editor;
    EXPECT_EQ (e.getBounds().getWidth(), 950);
    EXPECT_EQ (e.getHeight(), 550);
    EXPECT_FALSE (e.isResizable());

    // Bounds are in the 950 x 550 editor's coordinates; the graph document takes up no area at
    // all.
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> table {
        { &e.pageOverlay, { 0, 0, 950, 550 } },
        { &e.flash, { 20, 490, 910, 40 } },
        { &e.header, { 9, 9, 932, 30 } },
        { &e.pages, { 110, 68, 730, 385 } },
        { &e.hostControls, { 170, 453, 610, 77 } },
        { &e.graphDocument, { 0, 0, 0, 0 } },
    };
    for (auto& [component, bounds] : table)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    // Bottom to top: graph document, pages, header, host controls, overlay, message layer.
    const std::vector<juce::Component*> order { &e.graphDocument, &e.pages, &e.header, &e.hostControls, &e.pageOverlay, &e.flash };
    // A higher child index paints above a lower one, so each adjacent pair's indices must rise
    // strictly for the listed order to hold from bottom to top.
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT (e.getIndexOfChildComponent (order[i - 1]), e.getIndexOfChildComponent (order[i]));
}

TEST (Editor, HeaderPlacesLogoTabsAndBrandMark)
{
    EditorHost host;
    auto& header = host.editor->header;
    EXPECT_EQ (header.logoArea, juce::Rectangle<int> (0, 0, 60, 30));
    EXPECT_EQ (header.brandMarkArea, juce::Rectangle<int> (867, 0, 60, 30));
    // At the editor's header width of 932 the group is 484 wide, which four tabs of 121 each fill
    // exactly.
    EXPECT_EQ (header.buttonGroup.getBounds(), juce::Rectangle<int> (221, 0, 484, 30));
    for (auto* tab : header.buttonGroup.getButtonsAsVector())
        EXPECT_EQ (tab->getWidth(), 121);

    // The plug-in edition's size, and tab space shorter than the tabs want (the group starts over the logo).
    const std::vector<std::tuple<int, juce::Rectangle<int>>> cases {
        { 662, { 108, 0, 440, 30 } },
        { 425, { -10, 0, 370, 30 } }, // S = 300: o = -70 from L = 60
        { 125, { -160, 0, 220, 30 } }, // S = 0
    };
    // The header is resized directly and its group read back at once, so any layout is done inside
    // setBounds; a negative x puts the group to the left of the header's edge.
    for (auto& [width, expected] : cases)
    {
        header.setBounds (0, 0, width, 30);
        EXPECT_EQ (header.buttonGroup.getBounds(), expected) << width;
    }
}

TEST (Editor, TabsShowExactlyTheirPage)
{
    EditorHost host;
    auto& e = *host.editor;
    // The lambda reads the four pages' visibility fresh on each call, so the helper sees the state
    // after each tab change.
    testsupport::expectTabsShowExactlyTheirPage (e, [&e]
    {
        return std::vector<bool> { e.pages.scalePage.isVisible(), e.pages.explorerPage.isVisible(),
                                   e.pages.settingsPage.isVisible(), e.pages.helpPage.isVisible() };
    });
}

TEST (Editor, OverlayAndMessageLayerAreRegisteredExactlyWhileTheEditorLives)
{
    hosttest::Host host;
    auto& registry = host.processor->commonObjects;
    // Before any editor exists, the processor's registry has no overlay entry.
    EXPECT_EQ (registry.getObject<void> ("PageOverlay"), nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (host.processor->createEditor());
    auto* e = dynamic_cast<MidiHostPluginAudioProcessorEditor*> (editor.get());
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (registry.getObject<void> ("PageOverlay"), &e->pageOverlay);
    EXPECT_EQ (registry.getObject<void> ("FlashComponent"), &e->flash);

    // Destroying the editor must remove both entries, or the registry would point at freed
    // components.
    editor.reset();
    EXPECT_EQ (registry.getObject<void> ("PageOverlay"), nullptr);
    EXPECT_EQ (registry.getObject<void> ("FlashComponent"), nullptr);
}

TEST (Editor, PaintsBackgroundAndSeparator)
{
    EditorHost host;
    auto image = host.editor->createComponentSnapshot ({ 0, 0, 950, 550 }, false);
    EXPECT_EQ (image.getPixelAt (3, 300), korvel::Colours::windowBackground);
    EXPECT_EQ (image.getPixelAt (3, 48), korvel::Colours::separator);
    EXPECT_EQ (image.getPixelAt (940, 47), korvel::Colours::separator);
    writeScreenshot (*host.editor, "editor-scale-page");
}

TEST (Editor, PageContainerSizesEveryPageAndShowsNoneByItself)
{
    hosttest::Host host;
    PagesComponent pages (&host.processor->commonObjects);
    for (auto* page : pages.getChildren())
        EXPECT_FALSE (page->isVisible());
    // The 0 x 0 size shows the pages follow the container even when it is empty.
    for (auto size : { juce::Point<int> (730, 385), juce::Point<int> (0, 0) })
    {
        pages.setSize (size.x, size.y);
        for (auto* page : pages.getChildren())
            EXPECT_EQ (page->getBounds(), pages.getLocalBounds());
    }
}
