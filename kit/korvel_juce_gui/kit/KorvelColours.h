#pragma once

namespace korvel
{
// Each unit that includes this header keeps its own copy of the colours, all computed at start-up from the
// same hexadecimal texts (AARRGGBB), so every copy holds the same values.
namespace Colours
{
    namespace BasePalette
    {
        static const juce::Colour accent                  = juce::Colour::fromString ("FFFF5A25");
        static const juce::Colour accentBright            = juce::Colour::fromString ("FFFF622D");
        static const juce::Colour controlLabel            = juce::Colour::fromString ("FFB0B0B0");
        static const juce::Colour controlBackground       = juce::Colour::fromString ("FF3B3B3B");
        static const juce::Colour controlBackgroundBright = juce::Colour::fromString ("FF454545");
        static const juce::Colour controlContents         = juce::Colour::fromString ("FFB0B0B0");
        static const juce::Colour controlContentsDark     = juce::Colour::fromString ("50FFFFFF");
        static const juce::Colour controlContentsBright   = juce::Colour::fromString ("FFFFFFFF");
        static const juce::Colour mainBackground          = juce::Colour::fromString ("FF1B1B1B");
        static const juce::Colour mainBackgroundDark      = juce::Colour::fromString ("FF171717");
        static const juce::Colour mainBackgroundBright    = juce::Colour::fromString ("FF202020");
        static const juce::Colour warning                 = juce::Colour::fromString ("FFFBBF24");
    } // namespace BasePalette

    static const juce::Colour accent                       = BasePalette::accent;
    static const juce::Colour separator                    = BasePalette::controlBackground;
    static const juce::Colour scrollbar                    = BasePalette::controlBackground;
    static const juce::Colour windowBackground             = BasePalette::mainBackground;
    static const juce::Colour panelBackground              = BasePalette::mainBackgroundBright;
    static const juce::Colour primaryText                  = BasePalette::controlLabel;
    static const juce::Colour secondaryText                = BasePalette::controlContentsDark;
    static const juce::Colour listItemText                 = BasePalette::controlLabel;
    static const juce::Colour listItemFocusBackground      = BasePalette::controlBackground;
    static const juce::Colour buttonText                   = BasePalette::controlLabel;
    static const juce::Colour buttonTextOn                 = BasePalette::controlContentsBright;
    static const juce::Colour buttonBackground             = BasePalette::controlBackground.withAlpha ((juce::uint8) 0x40);
    static const juce::Colour controlRange                 = BasePalette::controlContentsDark;
    static const juce::Colour controlLabelText             = BasePalette::controlLabel;
    static const juce::Colour controlLabelBackground       = juce::Colours::transparentBlack;
    static const juce::Colour controlTranslucentBackground = juce::Colours::black.withAlpha ((juce::uint8) 0x11);
} // namespace Colours

namespace gui
{
// Margins in steps of 2.5 pixels; JUCE's Margin constructors take (top, right, bottom, left).
#define KORVEL_DECLARE_MARGINS(Type, Family, N, V)                                   \
    static const Type Family##_##N               (V, V, V, V);                      \
    static const Type Family##_##N##_Top        (V, 0.0f, 0.0f, 0.0f);              \
    static const Type Family##_##N##_Right      (0.0f, V, 0.0f, 0.0f);              \
    static const Type Family##_##N##_Bottom     (0.0f, 0.0f, V, 0.0f);              \
    static const Type Family##_##N##_Left       (0.0f, 0.0f, 0.0f, V);              \
    static const Type Family##_##N##_Horizontal (0.0f, V, 0.0f, V);                 \
    static const Type Family##_##N##_Vertical   (V, 0.0f, V, 0.0f);

#define KORVEL_DECLARE_MARGIN_LEVEL(N)                                               \
    KORVEL_DECLARE_MARGINS (juce::FlexItem::Margin, FlexMargin, N, 2.5f * (float) N) \
    KORVEL_DECLARE_MARGINS (juce::GridItem::Margin, GridMargin, N, 2.5f * (float) N)

KORVEL_DECLARE_MARGIN_LEVEL (1)
KORVEL_DECLARE_MARGIN_LEVEL (2)
KORVEL_DECLARE_MARGIN_LEVEL (3)
KORVEL_DECLARE_MARGIN_LEVEL (4)
KORVEL_DECLARE_MARGIN_LEVEL (5)
KORVEL_DECLARE_MARGIN_LEVEL (6)
KORVEL_DECLARE_MARGIN_LEVEL (8)
KORVEL_DECLARE_MARGIN_LEVEL (12)

#undef KORVEL_DECLARE_MARGIN_LEVEL
#undef KORVEL_DECLARE_MARGINS

static const juce::FlexItem::Margin FlexMargin_None (0.0f, 0.0f, 0.0f, 0.0f);
static const juce::GridItem::Margin GridMargin_None (0.0f, 0.0f, 0.0f, 0.0f);

/** Only the default colour exists: the colour swatch widget is not part of this system. */
struct ColourComponent
{
    // From its value, not from juce::Colours::grey: that is a separate constant in every unit, and this one inline
    // variable may be built before the copy it would be taken from (clang builds it first).
    static inline const juce::Colour kDefaultColour { 0xff808080 };
};
} // namespace gui

/** Declared sizes of widget kinds that this system does not build. */
struct PushButton
{
    static inline const juce::Rectangle<int> kDefaultSize { 0, 0, 60, 60 };
};

struct CurvedParamWidget
{
    static inline const juce::Rectangle<int> kDefaultSize { 0, 0, 60, 78 };
};
} // namespace korvel
