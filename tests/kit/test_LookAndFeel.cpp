/*
 * Checks the fixture's kit look-and-feel in three ways. It reads back the colours set on library
 * colour ids and the fonts chosen for buttons and menus. It paints buttons, switches, popup menu
 * rows and knobs into images and samples pixels to pin down shapes, insets and state colours. The
 * last test compares glyph outlines and widths of the kit's embedded faces with the system's
 * sans-serif face, to show which characters each face supplies.
 */
#include "KitTestSupport.h"

using namespace korvel;
using namespace kittest;

using KitLookAndFeel = KitFixture;

TEST_F (KitLookAndFeel, SetsTheKitColoursOnTheLibraryIds)
{
    auto& lf = lookAndFeel.get();
    // Each case pairs a library colour id with the value the kit sets. Entries with alpha 0 make
    // those backgrounds fully transparent.
    struct Case { int id; juce::uint32 argb; };
    const Case cases[] = {
        { juce::ResizableWindow::backgroundColourId, 0xFF1B1B1B },
        { juce::Slider::rotarySliderFillColourId, 0xFFFF5A25 },
        { juce::Slider::rotarySliderOutlineColourId, 0x50FFFFFF },
        { juce::TextButton::buttonColourId, 0x403B3B3B },
        { juce::TextButton::buttonOnColourId, 0xFFFF5A25 },
        { juce::TextButton::textColourOffId, 0xFFB0B0B0 },
        { juce::ListBox::backgroundColourId, 0x00FFFFFF },
        { juce::PopupMenu::highlightedTextColourId, 0xFFFF5A25 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x403B3B3B },
        { juce::TextEditor::highlightedTextColourId, 0xFF000000 },
        { juce::BubbleComponent::backgroundColourId, 0x00000000 },
        { juce::FileSearchPathListComponent::backgroundColourId, 0x403B3B3B },
    };
    for (auto& c : cases)
        EXPECT_EQ (lf.findColour (c.id).getARGB(), c.argb) << "colour id " << std::hex << c.id;

    ASSERT_NE (lf.knobImage, nullptr);
    // The static createKnobFaceImage builds a face on its own, apart from the knobImage the
    // look-and-feel already holds.
    const auto face = LookAndFeel_Korvel::createKnobFaceImage();
    EXPECT_EQ (face.getWidth(), 128);
    EXPECT_EQ (face.getHeight(), 128);
    EXPECT_EQ (face.getPixelAt (1, 1).getAlpha(), 0);                   // transparent outside the disc
    // near allows 3 per channel here, so the centre of the face need only be close to that grey.
    EXPECT_TRUE (near (face.getPixelAt (64, 64), juce::Colour (0xff3d3d3d), 3)); // dark grey face
    EXPECT_LT (face.getPixelAt (104, 104).getBrightness(), face.getPixelAt (24, 24).getBrightness()); // darker rim at lower right
}

TEST_F (KitLookAndFeel, ButtonFonts)
{
    UnderlinedTextButton tab ("Scale", nullptr, true);
    // The tab form, built with true as the third argument, gets a bold Montserrat at 12. The
    // button height of 30 passed in does not set the size.
    const auto large = lookAndFeel->getTextButtonFont (tab, 30);
    EXPECT_FLOAT_EQ (large.getHeight(), 12.0f);
    EXPECT_TRUE (large.isBold());
    EXPECT_EQ (large.getTypefaceName(), "Montserrat");

    UnderlinedTextButton small ("Help");
    TextButton plain;
    juce::TextButton library;
    // The underlined button built without that flag, the kit TextButton and a plain library
    // TextButton all get the same regular Inter at 13.
    for (auto* b : std::initializer_list<juce::TextButton*> { &small, &plain, &library })
    {
        const auto f = lookAndFeel->getTextButtonFont (*b, 30);
        EXPECT_FLOAT_EQ (f.getHeight(), 13.0f);
        EXPECT_EQ (f.getTypefaceName(), "Inter");
        EXPECT_FALSE (f.isBold());
    }
    EXPECT_EQ (lookAndFeel->getPopupMenuFont().getTypefaceName(), "Inter");

    juce::ComboBox box;
    juce::Label label;
    label.setSize (10, 40);
    // The standard item height stays 22 although the label passed in is 40 high.
    EXPECT_EQ (lookAndFeel->getOptionsForComboBoxPopupMenu (box, label).getStandardItemHeight(), 22);
}

TEST_F (KitLookAndFeel, ButtonBackgroundRoundsOnlyFreeCorners)
{
    juce::TextButton b;
    b.setSize (40, 20);
    const auto colour = juce::Colour (0xff808080);

    // No background is passed to draw, so alpha is what is measured: the centre is the plain fill
    // and both corners are nearly empty.
    auto plain = draw (40, 20, [&] (juce::Graphics& g) { lookAndFeel->drawButtonBackground (g, b, colour, false, false); });
    EXPECT_TRUE (pixelIs (plain, 20, 10, colour));
    EXPECT_LT (plain.getPixelAt (0, 0).getAlpha(), 0x10);   // rounded corners
    EXPECT_LT (plain.getPixelAt (39, 19).getAlpha(), 0x10);

    // With left and top connected, the top-left, top-right and bottom-left corners each touch a
    // connected edge. Only the bottom-right touches neither.
    b.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnTop);
    auto connected = draw (40, 20, [&] (juce::Graphics& g) { lookAndFeel->drawButtonBackground (g, b, colour, false, false); });
    // The bounds start at 0.5, so a square corner covers a quarter of the corner pixel.
    EXPECT_GT (connected.getPixelAt (0, 0).getAlpha(), 0x30);   // square where connected
    EXPECT_GT (connected.getPixelAt (39, 0).getAlpha(), 0x30);
    EXPECT_GT (connected.getPixelAt (0, 19).getAlpha(), 0x30);
    EXPECT_LT (connected.getPixelAt (39, 19).getAlpha(), 0x10); // only the bottom right stays round

    auto down = draw (40, 20, [&] (juce::Graphics& g) { lookAndFeel->drawButtonBackground (g, b, colour, true, true); });
    // Down and highlighted together darken the fill by 0.05.
    EXPECT_TRUE (pixelIs (down, 20, 10, colour.darker (0.05f)));
}

TEST_F (KitLookAndFeel, ButtonTextNeedsRoom)
{
    TextButton b;
    b.setButtonText ("OK");
    b.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    b.setSize (60, 30);
    // At 60 x 30 the text paints at least one pixel more than half opaque.
    auto wide = draw (60, 30, [&] (juce::Graphics& g) { lookAndFeel->drawButtonText (g, b, false, false); });
    EXPECT_TRUE (anyPixel (wide, wide.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0x80; }));

    b.setSize (8, 30); // indents of 4 on both sides leave no width
    auto narrow = draw (8, 30, [&] (juce::Graphics& g) { lookAndFeel->drawButtonText (g, b, false, false); });
    // No pixel at all is touched, not even a faint one.
    EXPECT_FALSE (anyPixel (narrow, narrow.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }));
}

TEST_F (KitLookAndFeel, ToggleButtonIsASwitch)
{
    juce::ToggleButton t;
    t.setSize (120, 20);
    auto paintSwitch = [&] (bool on, bool down)
    {
        // The state is set without notification. The switch is drawn over black with highlight
        // off, so only the down flag varies between calls.
        t.setToggleState (on, juce::dontSendNotification);
        return draw (120, 20, [&] (juce::Graphics& g) { lookAndFeel->drawToggleButton (g, t, false, down); }, juce::Colours::black);
    };

    auto off = paintSwitch (false, false);
    EXPECT_TRUE (pixelIs (off, 8, 10, Colours::controlLabelText));   // thumb at x 2..14
    EXPECT_TRUE (pixelIs (off, 24, 10, juce::Colours::black));       // no track while not pressed

    auto on = paintSwitch (true, false);
    EXPECT_TRUE (pixelIs (on, 24, 10, Colours::controlLabelText));   // thumb at x 18..30
    EXPECT_TRUE (pixelIs (on, 8, 10, juce::Colours::black));

    // Off but pressed: the thumb keeps its off place, and x 24 to its right now shows the track.
    auto pressed = paintSwitch (false, true);
    EXPECT_TRUE (pixelIs (pressed, 24, 10, Colours::accent));        // track shows while pressed
}

TEST_F (KitLookAndFeel, PopupMenuRows)
{
    auto row = [&] (int height, bool separator)
    {
        return draw (100, height, [&] (juce::Graphics& g)
        {
            // Each row is an active, highlighted, unticked item with no submenu, shortcut or icon,
            // drawn over black.
            lookAndFeel->drawPopupMenuItem (g, { 0, 0, 100, height }, separator, true, true, false, false, "Item", {}, nullptr, nullptr);
        }, juce::Colours::black);
    };

    // The expected highlight is the button background blended over black. Each check allows a
    // tolerance of 3.
    const auto highlight = juce::Colours::black.overlaidWith (Colours::buttonBackground);
    auto tall = row (33, false);   // 31 after the reduction: rounded
    // Pixel (1, 1) tells the two shapes apart: a rounded highlight leaves it black, a square one
    // covers it.
    EXPECT_TRUE (pixelIs (tall, 1, 1, juce::Colours::black, 3));
    EXPECT_TRUE (pixelIs (tall, 95, 16, highlight, 3));
    auto shorter = row (32, false); // 30: a plain rectangle
    EXPECT_TRUE (pixelIs (shorter, 1, 1, highlight, 3));

    auto sep = row (20, true);
    const auto lineColour = juce::Colours::black.overlaidWith (Colours::primaryText.withAlpha ((juce::uint8) 0x4c));
    int lineRows = 0;
    // Scanning column 50 counts the pixel rows in the line colour, primary text at alpha 0x4c over
    // black. Exactly one means a one pixel line.
    for (int y = 0; y < 20; ++y)
        if (near (sep.getPixelAt (50, y), lineColour, 3))
            ++lineRows;
    EXPECT_EQ (lineRows, 1);
    // Near both ends the separator row stays black although the item is highlighted, so no
    // highlight fill is drawn for it.
    EXPECT_TRUE (pixelIs (sep, 4, 10, juce::Colours::black));
    EXPECT_TRUE (pixelIs (sep, 95, 10, juce::Colours::black));
}

TEST_F (KitLookAndFeel, SliderTextBoxIsTransparent)
{
    juce::Slider s;
    std::unique_ptr<juce::Label> label (lookAndFeel->createSliderTextBox (s));
    // The text value matches the button off text. Background and outline are both zero, so the box
    // is fully transparent.
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xFFB0B0B0u);
    EXPECT_EQ (label->findColour (juce::Label::backgroundColourId).getARGB(), 0u);
    EXPECT_EQ (label->findColour (juce::Label::outlineColourId).getARGB(), 0u);
    EXPECT_EQ (label->getFont().getTypefaceName(), "Inter");
}

// Rotary drawing of a 54 x 54 knob: bounds 50 x 50 at (2, 2), line 3.75, arc radius 23.125, face 38.75 wide.
TEST_F (KitLookAndFeel, KnobArcsFollowTheType)
{
    CommonObjects objects;
    Knob knob (&objects);
    knob.setSize (54, 54);
    // The range spans 1.6 pi and is centred on 2 pi, twelve o'clock. The value's angle is start +
    // pos x 1.6 pi. So pos 0.5 gives the top, and 0.9 gives 2.64 pi, 0.64 pi past the top and
    // beyond three o'clock. Likewise 0.1 gives 1.36 pi, as far before the top and beyond nine
    // o'clock.
    const float start = juce::MathConstants<float>::pi * 1.2f, end = juce::MathConstants<float>::pi * 2.8f;

    auto paintKnob = [&] (float pos, Knob::Type type)
    {
        // The type is a public field set before each paint; it decides where the arc starts.
        knob.type = type;
        return draw (54, 54, [&] (juce::Graphics& g) { lookAndFeel->drawRotarySlider (g, 0, 0, 54, 54, pos, start, end, knob); },
                     juce::Colours::black);
    };
    // Accent pixels have strong red and low green, so the grey ring, face and pointer never count.
    auto isAccent = [] (juce::Colour c) { return c.getRed() > 0xc0 && c.getGreen() < 0x80; };

    // Arc ring at radius 23.125 around (27, 27): the top at (27, 3.9), the left at (3.9, 27).
    auto middle = paintKnob (0.5f, Knob::fromCentre);
    EXPECT_FALSE (anyPixel (middle, middle.getBounds(), isAccent)); // value at twelve o'clock: empty arc

    auto right = paintKnob (0.9f, Knob::fromCentre);
    EXPECT_TRUE (isAccent (right.getPixelAt (50, 27)));  // three o'clock lies between the centre and the value
    EXPECT_FALSE (isAccent (right.getPixelAt (4, 27)));

    auto left = paintKnob (0.1f, Knob::fromCentre);
    EXPECT_TRUE (isAccent (left.getPixelAt (4, 27)));
    EXPECT_FALSE (isAccent (left.getPixelAt (50, 27)));

    // From the start, the arc runs from 1.2 pi at the lower left over the top to 2.64 pi, covering
    // both nine and three o'clock.
    auto fromStart = paintKnob (0.9f, Knob::fromStart);
    EXPECT_TRUE (isAccent (fromStart.getPixelAt (4, 27)));
    EXPECT_TRUE (isAccent (fromStart.getPixelAt (50, 27)));

    // To the end, the arc runs from the value at 1.36 pi to 2.8 pi, so it passes three o'clock.
    auto toEnd = paintKnob (0.1f, Knob::toEnd);
    EXPECT_TRUE (isAccent (toEnd.getPixelAt (50, 27)));

    // The face covers the middle; the pointer runs from 5.8 to 15.5 pixels from the centre.
    auto pointerUp = paintKnob (0.5f, Knob::fromCentre);
    // With the pointer straight up, 10 pixels above the centre lie on it and 10 below lie on the
    // face. Tolerances of 40 and 12 allow for edges and shading.
    EXPECT_TRUE (near (pointerUp.getPixelAt (27, 27 - 10), Colours::controlLabelText, 40));
    EXPECT_TRUE (near (pointerUp.getPixelAt (27, 27 + 10), juce::Colour (0xff3d3d3d), 12));

    knob.setEnabled (false);
    // Disabled, even a long arc from the start draws no accent pixel.
    auto disabled = paintKnob (0.9f, Knob::fromStart);
    EXPECT_FALSE (anyPixel (disabled, disabled.getBounds(), isAccent));
}

// Paths shown with U+FFFD for bytes that are no text: the embedded faces lack that character, and JUCE 7 on Linux
// would draw each face's empty box in its place. Such characters come from the system's sans-serif face; the
// face's own characters stay its own.
TEST_F (KitLookAndFeel, CharactersTheEmbeddedFacesLackAreDrawnFromTheSystemsFace)
{
    const auto outlineOf = [] (juce::Typeface& face, juce::juce_wchar c)
    {
        juce::Path path;
        // The code point itself is passed as the glyph number, and the outline fills a fresh path.
        face.getOutlineForGlyph ((int) c, path);
        return path;
    };

    auto* fonts = Fonts::getInstance();
    for (auto* font : { &fonts->regular, &fonts->bold, &fonts->light })
    {
        SCOPED_TRACE (font->getTypefaceName() + " " + font->getTypefaceStyle());
        // Each kit font is matched with the system's default sans-serif face: Bold when the kit
        // style name contains bold, otherwise Regular.
        const auto system = juce::Font::getDefaultTypefaceForFont (juce::Font (juce::Font::getDefaultSansSerifFontName(),
                                                                               font->getTypefaceStyle().containsIgnoreCase ("bold") ? "Bold" : "Regular", 10.0f));
        ASSERT_NE (system, nullptr);
        auto kit = font->getTypefacePtr();

        // The system face must have the replacement character. The kit face then returns that same
        // outline for it, while its outline for A is its own.
        const auto replacement = outlineOf (*system, 0xfffd);
        ASSERT_FALSE (replacement.isEmpty());
        EXPECT_TRUE (outlineOf (*kit, 0xfffd) == replacement);
        EXPECT_FALSE (outlineOf (*kit, 'A') == outlineOf (*system, 'A'));

        // Laid out in a line of text, where it takes the room it needs.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (*font, juce::String ("f") + juce::String::charToString (0xfffd) + "r", 0.0f, 0.0f);
        ASSERT_EQ (glyphs.getNumGlyphs(), 3);
        EXPECT_EQ (glyphs.getGlyph (1).getCharacter(), (juce::juce_wchar) 0xfffd);
        // The middle glyph is as wide as the system font makes the character at the kit font's
        // height. The next glyph starts at its right edge, so the glyphs neither overlap nor leave
        // a gap.
        EXPECT_NEAR (glyphs.getGlyph (1).getRight() - glyphs.getGlyph (1).getLeft(),
                     juce::Font (system).withHeight (font->getHeight()).getStringWidthFloat (juce::String::charToString (0xfffd)), 0.01f);
        EXPECT_NEAR (glyphs.getGlyph (2).getLeft(), glyphs.getGlyph (1).getRight(), 0.01f);
    }
}
