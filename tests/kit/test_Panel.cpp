/*
 * Exercises the panel family against rendered images or the bounds it lays out. A panel draws its
 * background and shadow only when built to, and places title and content for each title position.
 * A horizontal title sizes itself from its text and an optional icon, which is tinted or swapped
 * with its button state. A text-and-value strip cross-fades between two labels. The last test
 * builds a page from a test processor's common objects and checks that it finds that processor's
 * parameter registry.
 */
#include "KitTestSupport.h"

using namespace korvel;
using namespace kittest;

using KitPanel = KitFixture;

TEST_F (KitPanel, BackgroundOnlyWhenAsked)
{
    CommonObjects objects;
    // The second constructor argument chooses whether a background is painted; with false, every
    // rendered pixel must stay fully transparent.
    Panel bare (&objects, false);
    bare.setSize (100, 40);
    auto nothing = render (bare);
    EXPECT_FALSE (anyPixel (nothing, nothing.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }));

    Panel painted (&objects, true);
    painted.setSize (100, 40);
    auto image = render (painted);
    // The centre shows the same colour that the palette test expects for Colours::panelBackground.
    EXPECT_TRUE (pixelIs (image, 50, 20, juce::Colour (0xFF202020)));
    // The shadow (0x80161616) shows only along the right and bottom edges.
    EXPECT_TRUE (pixelIs (image, 99, 20, juce::Colour (0x80161616)));
    EXPECT_TRUE (pixelIs (image, 50, 39, juce::Colour (0x80161616)));
    // The bottom-left corner stays transparent, so the shadow along the bottom edge does not reach
    // that corner.
    EXPECT_EQ (image.getPixelAt (0, 39).getAlpha(), 0);
}

TEST_F (KitPanel, LayoutOfTitleAndContent)
{
    CommonObjects objects;
    Panel panel (&objects, false);
    juce::Component content;
    // content is a plain pointer to a component on the stack; resized positions it, so its bounds
    // can be read directly.
    panel.content = &content;

    struct Case { int position, w, h; juce::Rectangle<int> title, content; };
    // Position 4 is a top strip: the title is 34 high, and the content starts 5 below it at 39,
    // losing 2 on the right and 7 at the bottom, which gives 298 × 154. On a 20-high panel the
    // title shrinks to 20 and the content height clamps to 0. Position 2 places a 24-wide title at
    // the left, inset by 10, with content from 10 + 24 + 5 = 39. Position 0 hides the title
    // entirely.
    const Case cases[] = {
        { 4, 300, 200, { 0, 0, 300, 34 }, { 0, 39, 298, 154 } },
        { 4, 300, 20, { 0, 0, 300, 20 }, { 0, 25, 298, 0 } },
        { 2, 300, 200, { 10, 10, 24, 180 }, { 39, 5, 259, 188 } },
        { 0, 300, 200, { 0, 0, 0, 0 }, { 0, 5, 298, 188 } },
    };
    for (auto& c : cases)
    {
        panel.titlePosition = c.position;
        panel.setSize (c.w, c.h);
        // The last case has the same size as the one before it, so setSize alone would not lay out
        // again after the position changes; calling resized forces the layout.
        panel.resized();
        EXPECT_EQ (panel.titleBounds, c.title) << "position " << c.position << " height " << c.h;
        EXPECT_EQ (panel.contentBounds, c.content) << "position " << c.position << " height " << c.h;
        EXPECT_EQ (content.getBounds(), c.content);
    }
    EXPECT_TRUE (panel.title->isVisible());
    EXPECT_EQ (panel.title->getParentComponent(), &panel);
}

TEST_F (KitPanel, TitleWidthAndIcons)
{
    HorizontalPanelTitle title;
    title.setText ("Scale");
    const auto& regular = Fonts::getInstance()->regular;
    // The optimal width is the text plus three X's worth of padding, all measured in the regular
    // face.
    EXPECT_FLOAT_EQ (title.getOptimalWidth(), Fonts::getStringWidth (regular, "ScaleXXX"));

    struct Plain : PanelTitle {} base;
    // The base title reports neither a width nor a toggle button.
    EXPECT_EQ (base.getOptimalWidth(), 0.0f);
    EXPECT_EQ (base.getButton(), nullptr);

    const char* whiteSquare = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 20\">"
                              "<rect x=\"0\" y=\"0\" width=\"10\" height=\"20\" fill=\"#FFFFFF\"/></svg>";
    title.icon = gui::makeSvgDrawable (whiteSquare);
    ASSERT_NE (title.icon, nullptr);
    // The 10 × 20 icon keeps its 1:2 aspect, so at 14.625 high it adds 10 / 20 × 14.625 = 7.3125
    // to the width.
    EXPECT_NEAR (title.getOptimalWidth(), 7.3125f + Fonts::getStringWidth (regular, "ScaleXXX"), 0.01f); // 10 x 20 scaled to 14.625 high

    title.setSize (200, 30);
    title.getButton()->setToggleState (true, juce::dontSendNotification);
    // The toggle state is set without notification, so buttonStateChanged is called by hand to
    // make the title update its icon.
    title.buttonStateChanged (title.getButton());
    auto on = render (title, juce::Colours::black);
    // The icon starts one X's width plus 3 from the left, and y 15 is the middle of the 30-high
    // title.
    const int iconX = (int) Fonts::getStringWidth (regular, "X") + 3;
    EXPECT_TRUE (pixelIs (on, iconX, 15, Colours::accent));

    title.getButton()->setToggleState (false, juce::dontSendNotification);
    title.buttonStateChanged (title.getButton());
    auto off = render (title, juce::Colours::black);
    EXPECT_TRUE (pixelIs (off, iconX, 15, juce::Colours::white));

    // With two icons the pictures swap and nothing is recoloured.
    const char* greySquare = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 20\">"
                             "<rect x=\"0\" y=\"0\" width=\"10\" height=\"20\" fill=\"#808080\"/></svg>";
    // With offIcon set, the off state shows the grey picture as drawn and the on state returns to
    // the white icon without any accent tint.
    title.offIcon = gui::makeSvgDrawable (greySquare);
    title.buttonStateChanged (title.getButton());
    EXPECT_TRUE (pixelIs (render (title, juce::Colours::black), iconX, 15, juce::Colour (0xff808080)));
    title.getButton()->setToggleState (true, juce::dontSendNotification);
    title.buttonStateChanged (title.getButton());
    EXPECT_TRUE (pixelIs (render (title, juce::Colours::black), iconX, 15, juce::Colours::white));
}

TEST_F (KitPanel, TitleTextHasAShadow)
{
    HorizontalPanelTitle title;
    title.setText ("Shadowed");
    title.setSize (200, 30);
    // Rendering on mid grey lets both a darker shadow and the lighter text be told apart from the
    // background.
    auto image = render (title, juce::Colour (0xff808080));
    // The shadow darkens the grey below and right of the glyphs; the text itself is lighter than the grey.
    EXPECT_TRUE (anyPixel (image, image.getBounds(), [] (juce::Colour c) { return c.getRed() < 0x60; }));
    EXPECT_TRUE (anyPixel (image, image.getBounds(), [] (juce::Colour c) { return c.getRed() > 0xa0; }));
}

TEST_F (KitPanel, SvgTexts)
{
    // Malformed markup and a null pointer both yield nullptr, so callers only need to test the
    // returned pointer.
    EXPECT_EQ (gui::makeSvgDrawable ("<svg><unclosed"), nullptr);
    EXPECT_EQ (gui::makeSvgDrawable (nullptr), nullptr);
    EXPECT_NE (gui::makeSvgDrawable ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><rect width=\"4\" height=\"4\"/></svg>"), nullptr);
}

TEST_F (KitPanel, CaptionCrossFades)
{
    TextAndValueLabel strip;
    strip.setSize (60, 13);
    // Both labels cover the whole strip and overlap; only visibility and alpha decide which one is
    // seen.
    EXPECT_EQ (strip.textLabel.getBounds(), strip.getLocalBounds());
    EXPECT_EQ (strip.valueLabel.getBounds(), strip.getLocalBounds());

    // Alpha is forced to 0 first, so showValue has to fade the label in; pumping then waits for
    // alpha 1 and an idle animator.
    strip.valueLabel.setAlpha (0.0f);
    strip.showValue();
    EXPECT_TRUE (strip.showingValue);
    EXPECT_TRUE (strip.valueLabel.isVisible());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return strip.valueLabel.getAlpha() == 1.0f && ! strip.animator.isAnimating(); }));

    // A second showValue while the value is already fully shown starts no fade-in of it.
    strip.showValue();
    EXPECT_FALSE (strip.animator.isAnimating (&strip.valueLabel));

    // The value label is hidden at once while the text label fades in, and the flag is not
    // cleared.
    strip.showText (20, 40);
    EXPECT_TRUE (strip.showingValue); // left to the caller
    EXPECT_FALSE (strip.valueLabel.isVisible());
    EXPECT_TRUE (strip.textLabel.isVisible());
    EXPECT_TRUE (strip.animator.isAnimating (&strip.textLabel));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! strip.animator.isAnimating(); }));
    EXPECT_EQ (strip.textLabel.getAlpha(), 1.0f);
    EXPECT_FALSE (strip.valueLabel.isVisible());
}

TEST_F (KitPanel, BaseComponentFindsTheRegistry)
{
    TestProcessor processor;
    // The page is given only the common objects, so it must reach the registry through them, and
    // that registry must be the processor's own.
    BaseComponent page (&processor.objects);
    EXPECT_EQ (page.commonObjects, &processor.objects);
    EXPECT_EQ (page.parameterRegistry, &processor.registry);
}
