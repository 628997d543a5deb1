/*
 * Reads from the font file, through FreeType, the set of characters the embedded face maps, and
 * sends each character either to that face or to a system sans-serif face made on first need.
 * Metrics and hinting come from the embedded face alone. Layout splits text into runs drawn by one
 * face and joins their offsets into one line, while outlines and edge tables choose the face again
 * from the glyph number taken as a character, so drawing agrees with layout.
 */
namespace korvel
{
namespace
{
    /** The characters a font file's face maps to glyphs of its own; empty when the file cannot be read. */
    std::unordered_set<juce::juce_wchar> charactersIn (const void* data, size_t size)
    {
        std::unordered_set<juce::juce_wchar> characters;
        FT_Library library = nullptr;

        if (FT_Init_FreeType (&library) != 0)
            return characters;

        FT_Face face = nullptr;

        if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0)
        {
            FT_UInt glyph = 0;

            // FT_Get_First_Char and FT_Get_Next_Char give glyph index 0 once the charmap has no
            // more characters, so the loop ends on the glyph and not on the character code.
            for (auto c = FT_Get_First_Char (face, &glyph); glyph != 0; c = FT_Get_Next_Char (face, c, &glyph))
                characters.insert ((juce::juce_wchar) c);

            FT_Done_Face (face);
        }

        FT_Done_FreeType (library);
        return characters;
    }
} // namespace

TypefaceWithFallback::TypefaceWithFallback (const void* data, size_t size)
    : juce::Typeface ({}, {}),
      face (juce::Typeface::createSystemTypefaceFor (data, size)),
      characters (charactersIn (data, size))
{
    name = face->getName();
    style = face->getStyle();
}

bool TypefaceWithFallback::hasGlyph (juce::juce_wchar character) const
{
    // With no set read, every character stays with the embedded face, which then draws as it would
    // without a fallback.
    return characters.empty() || characters.count (character) > 0;
}

juce::Typeface* TypefaceWithFallback::faceFor (juce::juce_wchar character)
{
    if (hasGlyph (character))
        return face.get();

    // Made at the first character the face lacks: most texts never need it, and finding it reads the system's fonts.
    std::call_once (fallbackMade, [this]
    {
        // Any style containing "bold", such as "Bold Italic", gets the bold sans-serif and every
        // other style gets Regular; the height of 10 only serves to pick a face.
        const auto fallbackStyle = style.containsIgnoreCase ("bold") ? "Bold" : "Regular";
        fallback = juce::Font::getDefaultTypefaceForFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), fallbackStyle, 10.0f));
    });

    // When the system offers no default face, missing characters go back to the embedded face.
    return fallback != nullptr ? fallback.get() : face.get();
}

float TypefaceWithFallback::getAscent() const { return face->getAscent(); }
float TypefaceWithFallback::getDescent() const { return face->getDescent(); }
float TypefaceWithFallback::getHeightToPointsFactor() const { return face->getHeightToPointsFactor(); }
bool TypefaceWithFallback::isHinted() const { return face->isHinted(); }

float TypefaceWithFallback::getStringWidth (const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    // The list always holds at least the leading 0, so empty text has width 0.
    return offsets.getLast();
}

void TypefaceWithFallback::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    xOffsets.add (0.0f);
    float x = 0.0f;

    // Runs of characters drawn by one face, so that the embedded face keeps its kerning within each.
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        auto* runFace = faceFor (*t);
        const auto start = t;

        // Consecutive characters with the same face form one run: in "ab€c" with € missing, the
        // runs are "ab", "€" and "c".
        while (! t.isEmpty() && faceFor (*t) == runFace)
            ++t;

        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        runFace->getGlyphPositions (juce::String (start, t), runGlyphs, runOffsets);

        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            glyphs.add (runGlyphs.getUnchecked (i));
            // A run's offsets start at 0 on its own left edge, and x moves them past the earlier
            // runs; i + 1 skips the run's leading 0, because the previous run's end is already in
            // the list. Runs 10 and 6 wide end at 10 and 16.
            xOffsets.add (x + runOffsets[i + 1]);
        }

        // A run's last offset is its width.
        x += runOffsets.getLast();
    }
}

bool TypefaceWithFallback::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    return faceFor ((juce::juce_wchar) glyphNumber)->getOutlineForGlyph (glyphNumber, path);
}

juce::EdgeTable* TypefaceWithFallback::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    return faceFor ((juce::juce_wchar) glyphNumber)->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
}
} // namespace korvel
