/*
 * Checks the kit's Label, ListBox and Keyboard against fixed fonts, colours, sizes and pixels.
 * Each test builds a component and reads back its styling. It then paints the component, or one
 * row or key of it, into an image through the fixture's render or draw helper and samples chosen
 * pixels. The list test also drives the row model directly. It counts onRowSelected calls to tell
 * selection by text apart from selectRow.
 */
#include "KitTestSupport.h"

using namespace korvel;
using namespace kittest;

using KitLists = KitFixture;

TEST_F (KitLists, LabelStyleAndEditor)
{
    Label label;
    // The label is default-constructed, so these are the kit's defaults before any setColour call.
    // Comparing ARGB integers makes the alpha byte count too.
    EXPECT_EQ (label.getFont().getTypefaceName(), "Inter");
    EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), 0xFFB0B0B0u);

    label.setColour (juce::Label::backgroundColourId, juce::Colour (0x40FF0000));
    label.setSize (100, 20);
    auto image = render (label, juce::Colours::black);
    // Painted twice: 0x40 red over black, twice.
    const auto once = juce::Colours::black.overlaidWith (juce::Colour (0x40FF0000));
    // Pixel (50, 10) is the centre of the 100 x 20 label, inside the background fill, and the
    // label holds no text yet.
    EXPECT_TRUE (pixelIs (image, 50, 10, once.overlaidWith (juce::Colour (0x40FF0000))));

    label.setColour (juce::Label::textColourId, juce::Colours::yellow);
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (true);
    label.setText ("abc", juce::dontSendNotification);
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    // The editor does not follow the label: it stays centred-left although the label was just set
    // to centred.
    EXPECT_EQ (editor->getJustificationType(), juce::Justification::centredLeft);
    // The label's text colour was set to yellow just above, yet the editor's text and highlighted
    // text stay opaque black.
    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId).getARGB(), 0xFF000000u);
    EXPECT_EQ (editor->findColour (juce::TextEditor::highlightedTextColourId).getARGB(), 0xFF000000u);
    EXPECT_FLOAT_EQ (editor->getFont().getHeight(), 17.0f);
    // Passing true discards the edit, so the label has no editor left open when the test ends.
    label.hideEditor (true);
}

TEST_F (KitLists, ListRowsAndSelectionByText)
{
    ListBox list;
    int selections = 0, lastRow = -1;
    list.model.onRowSelected = [&] (int row) { ++selections; lastRow = row; };
    list.setSize (200, 100);

    list.addItemList ({ "Alpha", "Beta" });
    EXPECT_EQ (list.getRowHeight(), 27);
    EXPECT_EQ (list.model.getNumRows(), 2);
    // Matching ignores case, since "alpha" finds "Alpha". The count stays 0 because selecting by
    // text does not reach onRowSelected.
    list.setSelectedByText ("alpha");
    EXPECT_EQ (list.getSelectedRow(), 0);
    EXPECT_EQ (selections, 0);

    list.selectRow (1); // a selection by the user reaches the owner
    EXPECT_EQ (selections, 1);
    EXPECT_EQ (lastRow, 1);

    // A second call appends: the two earlier rows stay, giving 2 + 5 = 7 rows with "Gamma" at
    // index 2.
    list.addItemList ({ "Gamma", "Delta", "E", "F", "G" });
    EXPECT_EQ (list.model.getNumRows(), 7);
    EXPECT_EQ (*list.model.rowTexts[2], "Gamma");
    // With no matching row the selection is cleared. Seven rows of 27 make 189 pixels in a list
    // 100 high, which is what leaves room for a positive view position.
    list.setSelectedByText ("nothing");
    EXPECT_EQ (list.getNumSelectedRows(), 0);
    EXPECT_GT (list.getViewport()->getViewPositionY(), 0); // scrolled to the end
    EXPECT_EQ (selections, 1);

    // Tooltips are the row text. A row past the end (9 of 7) or a negative row gives an empty
    // string.
    EXPECT_EQ (list.model.getTooltipForRow (1), "Beta");
    EXPECT_EQ (list.model.getTooltipForRow (9), "");
    EXPECT_EQ (list.model.getTooltipForRow (-1), "");

    list.clearItemList();
    EXPECT_EQ (list.model.getNumRows(), 0);
    // After clearing, a text that matched before selects nothing.
    list.setSelectedByText ("alpha");
    EXPECT_EQ (list.getNumSelectedRows(), 0);

    list.setHeaderText ("Manufacturers");
    auto* first = list.getHeaderComponent();
    ASSERT_NE (first, nullptr);
    // The header has a fixed height of 22 inside the 100 high list.
    EXPECT_EQ (first->getHeight(), 22);
    list.setHeaderText ("Plug-Ins");
    // After the second setHeaderText the header is a juce::Label holding the latest text.
    auto* header = dynamic_cast<juce::Label*> (list.getHeaderComponent());
    ASSERT_NE (header, nullptr);
    EXPECT_EQ (header->getText(), "Plug-Ins");
    EXPECT_EQ (header->findColour (juce::Label::backgroundColourId).getARGB(), 0xFF1B1B1Bu);
}

TEST_F (KitLists, RowPainting)
{
    ListBox list;
    list.addItemList ({ "Alpha" });
    // The row is painted through the model at the list's 27 pixel row height onto black, so any
    // pixel still black was not painted.
    auto selected = draw (100, 27, [&] (juce::Graphics& g) { list.model.paintListBoxItem (0, g, 100, 27, true); }, juce::Colours::black);
    EXPECT_TRUE (pixelIs (selected, 94, 13, Colours::listItemFocusBackground)); // highlight (4, 1.5, 92, 24)
    // x 2 lies left of the highlight, which starts at 4, and y 0 lies above its top at 1.5, so
    // both stay black.
    EXPECT_TRUE (pixelIs (selected, 2, 13, juce::Colours::black));
    EXPECT_TRUE (pixelIs (selected, 50, 0, juce::Colours::black));
    // Selected text appears somewhere in x 12 to 88, strongly red with little green; the test does
    // not fix where.
    EXPECT_TRUE (anyPixel (selected, { 12, 0, 76, 27 }, [] (juce::Colour c) { return c.getRed() > 0xc0 && c.getGreen() < 0x90; }));

    auto plain = draw (100, 27, [&] (juce::Graphics& g) { list.model.paintListBoxItem (0, g, 100, 27, false); }, juce::Colours::black);
    EXPECT_TRUE (pixelIs (plain, 94, 13, juce::Colours::black));
    // Unselected text is a grey whose red and blue differ by less than 4, and the first 11 columns
    // stay unpainted.
    EXPECT_TRUE (anyPixel (plain, { 12, 0, 76, 27 }, [] (juce::Colour c) { return c.getRed() > 0x60 && std::abs (c.getRed() - c.getBlue()) < 4; }));
    EXPECT_FALSE (anyPixel (plain, { 0, 0, 11, 27 }, [] (juce::Colour c) { return c.getRed() > 0x10; }));

    // Row 5 does not exist with one item, so painting it leaves the whole image black.
    auto beyond = draw (100, 27, [&] (juce::Graphics& g) { list.model.paintListBoxItem (5, g, 100, 27, false); }, juce::Colours::black);
    EXPECT_FALSE (anyPixel (beyond, beyond.getBounds(), [] (juce::Colour c) { return c.getRed() > 0x10; }));
}

TEST_F (KitLists, KeyboardKeys)
{
    juce::MidiKeyboardState state;
    Keyboard keyboard (state);
    // The key-down overlay has the same value as the slider fill and button-on colours. The shadow
    // has zero alpha, so no shadow shows.
    EXPECT_FLOAT_EQ (keyboard.getKeyWidth(), 32.0f);
    EXPECT_FLOAT_EQ (keyboard.getBlackNoteLengthProportion(), 0.6f);
    EXPECT_EQ (keyboard.findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId).getARGB(), 0xFFFF5A25u);
    EXPECT_EQ (keyboard.findColour (juce::MidiKeyboardComponent::shadowColourId).getARGB(), 0x00FFFFFFu);

    auto white = [&] (bool down)
    {
        // Each call paints middle C into a 30 wide key at x 5 over red, so red in a sample means
        // the key left that pixel uncovered.
        return draw (40, 100, [&] (juce::Graphics& g)
        {
            keyboard.drawWhiteNote (60, g, { 5.0f, 0.0f, 30.0f, 100.0f }, down, false, {}, {});
        }, juce::Colours::red);
    };
    EXPECT_TRUE (pixelIs (white (false), 20, 50, juce::Colours::white));
    // Pressing turns the white key's face from white to a mid grey.
    EXPECT_TRUE (pixelIs (white (true), 20, 50, juce::Colour (0xFFB6B6B6)));
    EXPECT_TRUE (white (false).getPixelAt (5, 50).getRed() < 0xd0); // black outline over the edge

    auto black = [&] (bool down)
    {
        return draw (40, 100, [&] (juce::Graphics& g)
        {
            keyboard.drawBlackNote (61, g, { 10.0f, 0.0f, 20.0f, 60.0f }, down, false, juce::Colours::black);
        }, juce::Colours::red);
    };
    // Note 61 fills 20 x 60 from x 10. Pressed, its face lightens from black to a dark grey.
    EXPECT_TRUE (pixelIs (black (false), 20, 30, juce::Colours::black));
    EXPECT_TRUE (pixelIs (black (true), 20, 30, juce::Colour (0xFF484848)));
    // Bottom corners rounded (the red background shows through), top corners square (the key reaches them).
    const auto key = black (false);
    EXPECT_GT ((int) key.getPixelAt (10, 59).getRed(), (int) key.getPixelAt (10, 0).getRed() + 0x40);
    EXPECT_LT (key.getPixelAt (10, 0).getRed(), 0x40);

    std::vector<int> dragged, released;
    keyboard.onKeyDragged = [&] (int n) { dragged.push_back (n); };
    keyboard.onKeyReleased = [&] (int n) { released.push_back (n); };
    const auto e = mouseEvent (keyboard, { 1, 1 });
    // Pressing 60 and dragging to 62 reports only 62 as dragged, so the first key fires no drag
    // callback. The release reports the key under the mouse at mouse-up, 62, not the key first
    // pressed.
    EXPECT_TRUE (keyboard.mouseDownOnKey (60, e));
    EXPECT_TRUE (keyboard.mouseDraggedToKey (62, e));
    keyboard.mouseUpOnKey (62, e);
    EXPECT_EQ (dragged, std::vector<int> ({ 62 }));
    EXPECT_EQ (released, std::vector<int> ({ 62 }));
}
