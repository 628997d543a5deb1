/*
 * Builds the kit's shared fonts once, as a singleton deleted at shutdown. Three typefaces are
 * loaded from embedded font data, and each is wrapped in a font 13 pixels high. getStringWidth
 * measures the inked extent of one line of text. findEmbeddedTypeface maps a font back to one of
 * those faces by its typeface name.
 */
namespace korvel
{
JUCE_IMPLEMENT_SINGLETON (Fonts)

namespace
{
    juce::Font makeFont (juce::Typeface::Ptr face)
    {
        juce::Font font (face);
        font.setHeight (13.0f);
        return font;
    }
} // namespace

Fonts::Fonts()
    : regularFace (new TypefaceWithFallback (KorvelFontData::InterRegular_otf, (size_t) KorvelFontData::InterRegular_otfSize)),
      boldFace (new TypefaceWithFallback (KorvelFontData::InterBold_otf, (size_t) KorvelFontData::InterBold_otfSize)),
      lightFace (new TypefaceWithFallback (KorvelFontData::Montserrat_300Light_ttf, (size_t) KorvelFontData::Montserrat_300Light_ttfSize))
{
    regular = makeFont (regularFace);
    bold = makeFont (boldFace);
    light = makeFont (lightFace);
}

Fonts::~Fonts()
{
    // Clearing the singleton pointer keeps a later getInstance from returning the deleted object.
    clearSingletonInstance();
}

float Fonts::getStringWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    // A width limit of 1e10 keeps the line from being curtailed.
    glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, 1.0e10f, false);

    juce::Rectangle<float> all;
    bool any = false;
    for (auto& glyph : glyphs)
    {
        const auto bounds = glyph.getBounds();
        // Glyphs with no area, such as spaces, are skipped, so leading and trailing blanks add no
        // width.
        if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
            continue;
        all = any ? all.getUnion (bounds) : bounds;
        any = true;
    }
    return any ? all.getWidth() : 0.0f;
}

juce::Typeface::Ptr Fonts::findEmbeddedTypeface (const juce::Font& font) const
{
    const auto name = font.getTypefaceName();
    if (lightFace != nullptr && name == lightFace->getName())
        return lightFace; // the only Montserrat face the kit carries
    if (regularFace != nullptr && name == regularFace->getName())
    {
        const auto style = font.getTypefaceStyle();
        // A regular-family font marked bold, or one whose style name contains "bold", is given the
        // bold face.
        if (font.isBold() || style.containsIgnoreCase ("bold"))
            return boldFace;
        return regularFace;
    }
    if (boldFace != nullptr && name == boldFace->getName())
        return boldFace;
    return {};
}
} // namespace korvel
