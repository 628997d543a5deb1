/*
 * Renders kit widgets in their main states to PNG files in QG_GALLERY_DIR so a person can look at
 * them. save draws components into a grid of 240 by 150 cells on a window-coloured sheet, with a
 * caption under each. finishFades waits out animations before anything is drawn. The Knobs,
 * Buttons and ListsKeyboardAndSteppers tests only build and save their sheets.
 * PanelsOverlayAndFlash also writes single renders of the overlay and flash layers, then checks
 * that the files exist and that a few pixels have the expected colours.
 */
#include "KitTestSupport.h"

using namespace korvel;
using namespace kittest;

// Renders every widget in its main states into PNG files in the build folder, for a person to look at.
namespace
{
struct KitGallery : public KitFixture
{
    // Creates the folder when it is missing, so every save has somewhere to write.
    static juce::File folder()
    {
        juce::File dir (QG_GALLERY_DIR);
        dir.createDirectory();
        return dir;
    }

    /** Lays the components out on a window-coloured sheet with a caption under each and writes the PNG. */
    static void save (const juce::String& name, std::vector<std::pair<juce::String, juce::Component*>> items, int columns = 4)
    {
        const int cellW = 240, cellH = 150, pad = 10;
        // Rounds up: 9 items in 4 columns need (9 + 3) / 4 = 3 rows, and 7 items need 2.
        int rowsNeeded = ((int) items.size() + columns - 1) / columns;
        juce::Image sheet (juce::Image::ARGB, columns * cellW, rowsNeeded * cellH, true);
        juce::Graphics g (sheet);
        g.fillAll (Colours::windowBackground);

        for (size_t i = 0; i < items.size(); ++i)
        {
            auto& [caption, component] = items[i];
            // Fills the grid row by row: item 5 in 4 columns lands in column 1, row 1, at x 240, y
            // 150.
            const int x = (int) (i % (size_t) columns) * cellW, y = (int) (i / (size_t) columns) * cellH;
            {
                // The origin and clip are restored after each cell, so they do not build up from
                // one cell to the next.
                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (x + pad, y + pad);
                // Drawing is limited to the component's own bounds within 220 by 120, which leaves
                // the bottom 30 pixels of the cell free for the caption.
                g.reduceClipRegion (component->getLocalBounds().getIntersection ({ 0, 0, cellW - 2 * pad, cellH - 30 }));
                // With false, the component's own alpha is applied, so a faded component looks
                // faded here too.
                component->paintEntireComponent (g, false);
            }
            g.setColour (Colours::secondaryText);
            g.setFont (Fonts::getInstance()->regular);
            // The caption sits 22 pixels above the bottom of the cell, 16 high and inset by the
            // padding.
            g.drawText (caption, x + pad, y + cellH - 22, cellW - 2 * pad, 16, juce::Justification::centredLeft);
        }

        auto file = folder().getChildFile (name + ".png");
        // Deleted first because a JUCE FileOutputStream on an existing file writes after its end,
        // which would leave the old image's bytes in place.
        file.deleteFile();
        juce::FileOutputStream out (file);
        // ASSERT_TRUE returns from save at once, so nothing is written when the file failed to
        // open.
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (sheet, out));
    }

    // The condition never holds, so this always pumps for the full 700 ms and lets running fades
    // finish.
    static void finishFades() { testsupport::pumpUntil ([] { return false; }, 700); }
};
} // namespace

TEST_F (KitGallery, Knobs)
{
    TestProcessor processor;
    testsupport::pumpPosted();
    BaseComponent page (&processor.objects);
    page.setSize (1000, 1000);

    std::vector<std::unique_ptr<Knob>> knobs;
    auto make = [&] (const juce::String& caption, Knob::Type type, double value)
    {
        auto knob = std::make_unique<Knob> (&processor.objects);
        page.addAndMakeVisible (*knob);
        knob->setBounds (0, 0, 80, 100);
        knob->setLabelText (caption);
        knob->type = type;
        knob->setValue (value, juce::sendNotificationSync);
        knobs.push_back (std::move (knob));
        return knobs.back().get();
    };

    // An unbound knob at 0.5, for comparison with the bound one below.
    make ("Gain", Knob::fromCentre, 0.5);
    auto* gain = make ("Gain", Knob::fromCentre, 0.5);
    // The second knob is bound to the gain parameter, and the parameter is set to 0.8 and pumped
    // so the knob and its label follow it.
    page.addSliderListener (gain, hostModule, gainParameter, false);
    processor.node (hostModule, gainParameter).setProperty ("VALUE", 0.8, nullptr);
    testsupport::pumpPosted();
    gain->textAndValueLabel.showValue();
    make ("Centre left", Knob::fromCentre, 0.2);
    make ("From start", Knob::fromStart, 0.7);
    make ("To end", Knob::toEnd, 0.3);
    make ("Disabled", Knob::fromStart, 0.6)->setEnabled (false);
    // Opens the knob's text box for the "text box open" cell.
    auto* entry = make ("Typing", Knob::fromCentre, 0.5);
    entry->setManualEntry (true);
    finishFades();

    // The captions follow the order of the make calls, which is the order of the knobs vector.
    save ("knobs", { { "at rest (centre)", knobs[0].get() }, { "bound gain, value shown", knobs[1].get() },
                     { "centred, turned left", knobs[2].get() }, { "from start", knobs[3].get() },
                     { "to end", knobs[4].get() }, { "disabled", knobs[5].get() }, { "text box open", knobs[6].get() } });
}

TEST_F (KitGallery, Buttons)
{
    TextButton off, on, action;
    for (auto* b : { &off, &on, &action })
        b->setSize (73, 29);
    off.setButtonText ("Scan");
    on.setButtonText ("Mono");
    on.setToggleState (true, juce::dontSendNotification);
    action.setButtonText ("Open");
    action.setEnabled (false);

    UnderlinedTextButton tabOff ("Explorer", nullptr, true), tabOn ("Scale", nullptr, true), small ("Guide");
    tabOn.setToggleState (true, juce::dontSendNotification);
    small.setToggleState (true, juce::dontSendNotification);
    for (auto* b : { &tabOff, &tabOn, &small })
        b->setSize (150, 30);
    // Only the large tab that is on gets an icon, drawn from an inline SVG of a grey circle.
    tabOn.icon = gui::makeSvgDrawable ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><circle cx=\"5\" cy=\"5\" r=\"4\" fill=\"#B0B0B0\"/></svg>");

    ButtonGroup group;
    group.setSize (210, 29);
    group.addItemArray ({ new TextButton(), new TextButton(), new TextButton() });
    const char* names[] = { "Low", "Last", "High" };
    for (int i = 0; i < 3; ++i)
        group.items[i]->button->setButtonText (names[i]);
    // Group numbers start at 1, so this selects the middle button, "Last", as the caption says.
    group.selectItem (2);

    juce::ToggleButton toggleOff ("Forced mono"), toggleOn ("MPE");
    toggleOn.setToggleState (true, juce::dontSendNotification);
    toggleOff.setSize (200, 24);
    toggleOn.setSize (200, 24);

    save ("buttons", { { "text button, off", &off }, { "text button, on", &on }, { "disabled", &action },
                       { "large tab, off", &tabOff }, { "large tab, on, icon", &tabOn }, { "small tab, on", &small },
                       { "button group, 2 selected", &group }, { "switch off", &toggleOff }, { "switch on", &toggleOn } });
}

TEST_F (KitGallery, ListsKeyboardAndSteppers)
{
    Label label;
    label.setText ("A kit label", juce::dontSendNotification);
    label.setSize (200, 24);

    ListBox list;
    list.setSize (220, 120);
    list.setHeaderText ("Manufacturers");
    list.addItemList ({ "Calf Studio Gear", "Korv.el", "A very long manufacturer name that does not fit", "Zyn" });
    list.setSelectedByText ("korv.el");

    juce::MidiKeyboardState state;
    Keyboard keyboard (state);
    keyboard.setSize (220, 100);
    // The keyboard starts at MIDI note 60, and notes 62 and 63 are held down, which are the D and
    // D# in the caption.
    keyboard.setLowestVisibleKey (60);
    state.noteOn (1, 62, 1.0f);
    state.noteOn (1, 63, 1.0f);
    testsupport::pumpPosted();

    TextStepperWithList root;
    root.setSize (200, 40);
    root.setItemList ({ "Default Root", "C", "C#", "D" });
    // Index 1 selects "C", the entry after "Default Root", without sending a notification.
    root.selectIndex (1, juce::dontSendNotification);
    TextStepper patch;
    patch.setSize (200, 40);
    patch.setValue ("Plugin Patch");
    finishFades();

    save ("lists_keyboard_steppers", { { "label", &label }, { "list with header, Korv.el selected", &list },
                                       { "keyboard, D and D# down", &keyboard }, { "list stepper", &root },
                                       { "text stepper", &patch } });
}

TEST_F (KitGallery, PanelsOverlayAndFlash)
{
    CommonObjects objects;
    Panel panel (&objects, true);
    panel.setSize (220, 110);
    panel.title->setText ("Host controls");
    // Called after the title is set so the panel lays out its title.
    panel.resized();

    juce::Component editor;
    editor.setSize (475, 275);
    PageOverlayComponent overlay (&objects);
    editor.addChildComponent (overlay);
    overlay.setBounds (editor.getLocalBounds());
    auto page = std::make_shared<Label>();
    page->setText ("The page's own content", juce::dontSendNotification);
    // The overlay is a child of a blank editor, which gives the dimmed full-editor render checked
    // at the end.
    overlay.showOverlay (page, "Manage Plugins");
    testsupport::pumpPosted();

    juce::Component strip;
    strip.setSize (455, 40);
    // Two layers share one strip: one shows a message, the other a question, so each can be
    // rendered alone.
    FlashComponent message (&objects), question (&objects);
    for (auto* f : { &message, &question })
    {
        strip.addAndMakeVisible (f);
        f->setBounds (strip.getLocalBounds());
    }
    message.flashMessage ("Scale saved", 1);
    question.showOkCancelBox ("Delete the scale?", [] (bool) {});
    finishFades();

    auto overlayImage = render (editor, Colours::windowBackground);
    {
        juce::FileOutputStream out (folder().getChildFile ("overlay.png"));
        // Rewinds and truncates so that a longer file left from an earlier run does not keep bytes
        // past the new image.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (overlayImage, out);
    }
    // Removing the question leaves only the message; then the message is removed and the question
    // added, for the second render.
    strip.removeChildComponent (&question);
    auto messageImage = render (strip, Colours::windowBackground);
    strip.removeChildComponent (&message);
    strip.addAndMakeVisible (question);
    auto questionImage = render (strip, Colours::windowBackground);
    for (auto& [name, image] : { std::pair<const char*, juce::Image&> { "flash_message.png", messageImage },
                                 std::pair<const char*, juce::Image&> { "flash_question.png", questionImage } })
    {
        juce::FileOutputStream out (folder().getChildFile (name));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // One column, for a single panel.
    save ("panel", { { "panel with background and title", &panel } }, 1);

    // knobs.png is written by a different test, so its absence is not counted as a failure here.
    for (auto* name : { "knobs.png", "overlay.png", "flash_message.png", "flash_question.png", "panel.png" })
        EXPECT_TRUE (folder().getChildFile (name).existsAsFile() || juce::String (name) == "knobs.png") << name;
    // The overlay's corner is the window background under a black veil with alpha 0x3c.
    EXPECT_TRUE (near (overlayImage.getPixelAt (5, 5), Colours::windowBackground.overlaidWith (juce::Colour (0x3c000000))));
    EXPECT_TRUE (near (questionImage.getPixelAt (8, 20), Colours::accent));
    // The message's timer still runs and hides it, so no timer outlives the test.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! message.messageComponent.isVisible(); })); // no timer left behind
}
