/*
 * Checks the kit's fixed style values: named colours and the palette entries behind them, flex and
 * grid margin presets together with declared component sizes, and the font singleton with its
 * three faces. The first two tests only compare constants. The font tests measure strings without
 * opening a window. The last test uses the fixture to check that a copied font whose style flags
 * change still resolves to one of the face objects held by the singleton.
 */
#include "KitTestSupport.h"

using namespace korvel;

TEST (KitPalette, NamedColoursComeFromThePalette)
{
    // Each check compares the whole ARGB word, so a change to alpha alone fails just as a change
    // of hue does.
    EXPECT_EQ (Colours::accent.getARGB(), 0xFFFF5A25u);
    EXPECT_EQ (Colours::windowBackground.getARGB(), 0xFF1B1B1Bu);
    EXPECT_EQ (Colours::panelBackground.getARGB(), 0xFF202020u);
    EXPECT_EQ (Colours::secondaryText.getARGB(), 0x50FFFFFFu);
    EXPECT_EQ (Colours::controlRange.getARGB(), 0x50FFFFFFu);
    EXPECT_EQ (Colours::buttonTextOn.getARGB(), 0xFFFFFFFFu);
    EXPECT_EQ (Colours::controlLabelBackground.getARGB(), 0x00000000u);
    EXPECT_EQ (Colours::BasePalette::warning.getARGB(), 0xFFFBBF24u);
    EXPECT_EQ (Colours::BasePalette::accentBright.getARGB(), 0xFFFF622Du);

    // Alpha is replaced, not multiplied.
    EXPECT_EQ (Colours::buttonBackground.getARGB(), 0x403B3B3Bu);
    // Both values keep their own alpha byte beside the base colour's RGB, as the comment above
    // states for the button background.
    EXPECT_EQ (Colours::controlTranslucentBackground.getARGB(), 0x11000000u);

    // Roles that share one base colour are grouped in a list; adding a role to a list asserts that
    // it draws from that same entry.
    for (auto c : { Colours::primaryText, Colours::listItemText, Colours::buttonText, Colours::controlLabelText })
        EXPECT_EQ (c.getARGB(), 0xFFB0B0B0u);
    for (auto c : { Colours::separator, Colours::scrollbar, Colours::listItemFocusBackground })
        EXPECT_EQ (c.getARGB(), 0xFF3B3B3Bu);
}

TEST (KitPalette, MarginsAndDeclaredSizes)
{
    // Each case pairs a margin preset with the left, right, top and bottom it must carry. The
    // numbers follow a unit of 2.5: preset 1 gives 2.5, 2 gives 5, 8 gives 20 and 12 gives 30.
    struct Case { juce::FlexItem::Margin m; float l, r, t, b; };
    const Case cases[] = {
        { gui::FlexMargin_1, 2.5f, 2.5f, 2.5f, 2.5f },
        { gui::FlexMargin_1_Top, 0, 0, 2.5f, 0 },
        { gui::FlexMargin_1_Right, 0, 2.5f, 0, 0 },
        { gui::FlexMargin_1_Bottom, 0, 0, 0, 2.5f },
        { gui::FlexMargin_1_Left, 2.5f, 0, 0, 0 },
        { gui::FlexMargin_1_Horizontal, 2.5f, 2.5f, 0, 0 },
        { gui::FlexMargin_1_Vertical, 0, 0, 2.5f, 2.5f },
        { gui::FlexMargin_2, 5, 5, 5, 5 },
        { gui::FlexMargin_8_Left, 20, 0, 0, 0 },
        { gui::FlexMargin_12_Vertical, 0, 0, 30, 30 },
        { gui::FlexMargin_None, 0, 0, 0, 0 },
    };
    for (auto& c : cases)
    {
        EXPECT_FLOAT_EQ (c.m.left, c.l);
        EXPECT_FLOAT_EQ (c.m.right, c.r);
        EXPECT_FLOAT_EQ (c.m.top, c.t);
        EXPECT_FLOAT_EQ (c.m.bottom, c.b);
    }
    // Grid margins use the same unit: 6 gives 15 on a side, and 12_Vertical gives 30 above and
    // below with 0 at the sides.
    EXPECT_FLOAT_EQ (gui::GridMargin_12_Vertical.top, 30.0f);
    EXPECT_FLOAT_EQ (gui::GridMargin_12_Vertical.bottom, 30.0f);
    EXPECT_FLOAT_EQ (gui::GridMargin_12_Vertical.left, 0.0f);
    EXPECT_FLOAT_EQ (gui::GridMargin_6.right, 15.0f);
    EXPECT_FLOAT_EQ (gui::GridMargin_None.top, 0.0f);

    // Declared sizes are static rectangles at the origin, so only width and height matter, and
    // layouts can read them without building the component.
    EXPECT_EQ (Knob::kDefaultSize, juce::Rectangle<int> (0, 0, 50, 50));
    EXPECT_EQ (Knob::kSizeWithWideLabel, juce::Rectangle<int> (0, 0, 100, 50));
    EXPECT_EQ (TextButton::kDefaultSize, juce::Rectangle<int> (0, 0, 73, 29));
    EXPECT_EQ (PushButton::kDefaultSize, juce::Rectangle<int> (0, 0, 60, 60));
    EXPECT_EQ (CurvedParamWidget::kDefaultSize, juce::Rectangle<int> (0, 0, 60, 78));
    EXPECT_EQ (gui::ColourComponent::kDefaultColour.getARGB(), 0xFF808080u);
}

TEST (KitFonts, OneInstanceWithThreeEmbeddedFacesThirteenHigh)
{
    // Two calls must return the same pointer, which catches a singleton that is rebuilt on each
    // request.
    auto* fonts = Fonts::getInstance();
    ASSERT_NE (fonts, nullptr);
    EXPECT_EQ (fonts, Fonts::getInstance());

    EXPECT_FLOAT_EQ (fonts->regular.getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (fonts->bold.getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (fonts->light.getHeight(), 13.0f);

    // Regular and bold share one family and differ only in style name, while light comes from
    // another family; the typeface test below relies on this split.
    EXPECT_EQ (fonts->regular.getTypefaceName(), "Inter");
    EXPECT_EQ (fonts->bold.getTypefaceName(), "Inter");
    EXPECT_EQ (fonts->light.getTypefaceName(), "Montserrat");
    EXPECT_EQ (fonts->regular.getTypefaceStyle(), "Regular");
    EXPECT_EQ (fonts->bold.getTypefaceStyle(), "Bold");
    EXPECT_EQ (fonts->light.getTypefaceStyle(), "Light");
}

TEST (KitFonts, StringWidthNeedsNoDisplay)
{
    const auto& font = Fonts::getInstance()->regular;
    // An empty string measures exactly zero, so callers can add padding to it without a special
    // case.
    EXPECT_EQ (Fonts::getStringWidth (font, {}), 0.0f);

    // Bounds are used instead of exact widths so the test does not depend on glyph metrics: one X
    // must lie between 3 and 13, and three X's must exceed 2.5 single widths.
    const auto x = Fonts::getStringWidth (font, "X");
    const auto xxx = Fonts::getStringWidth (font, "XXX");
    EXPECT_GT (x, 3.0f);
    EXPECT_LT (x, 13.0f);
    EXPECT_GT (xxx, 2.5f * x);

    // Doubling the height from 13 to 26 should nearly double the width; the factor 1.8 leaves room
    // for rounding.
    auto bigger = font;
    bigger.setHeight (26.0f);
    EXPECT_GT (Fonts::getStringWidth (bigger, "Gain"), 1.8f * Fonts::getStringWidth (font, "Gain"));
}

using KitTypefaces = kittest::KitFixture;

// A font whose style flags change loses its in-memory typeface; the look-and-feel must find the embedded one.
TEST_F (KitTypefaces, StyleChangesStillResolveToTheEmbeddedFaces)
{
    auto* fonts = Fonts::getInstance();
    // The face pointers are taken before any copy is changed, so each check compares object
    // identity with an embedded face rather than a name.
    const auto regularFace = fonts->regular.getTypefacePtr();
    const auto boldFace = fonts->bold.getTypefacePtr();
    const auto lightFace = fonts->light.getTypefacePtr();

    // Setting bold on a regular copy must land on the bold face's object, and clearing the flags
    // on a bold copy must land back on the regular one.
    auto madeBold = fonts->regular;
    madeBold.setBold (true);
    EXPECT_EQ (madeBold.getTypefacePtr().get(), boldFace.get());

    auto madePlain = fonts->bold;
    madePlain.setStyleFlags (juce::Font::plain);
    EXPECT_EQ (madePlain.getTypefacePtr().get(), regularFace.get());

    // Light has no bold or italic sibling among the three faces, so the flags change what the font
    // reports while its typeface stays the light face.
    auto boldLight = fonts->light;
    boldLight.setStyleFlags (juce::Font::bold);
    EXPECT_TRUE (boldLight.isBold());
    EXPECT_EQ (boldLight.getTypefacePtr().get(), lightFace.get());

    auto italicLight = fonts->light;
    italicLight.setItalic (true);
    EXPECT_EQ (italicLight.getTypefacePtr().get(), lightFace.get());
}
