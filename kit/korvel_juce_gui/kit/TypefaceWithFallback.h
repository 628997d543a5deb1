#pragma once

#include <mutex>
#include <unordered_set>

namespace korvel
{
/** One of the kit's embedded faces, drawing each character that the face lacks with the system's sans-serif face.
    JUCE 7 on Linux takes a missing character's place in the face itself, and an embedded face draws there its
    empty box: a path shown with U+FFFD for bytes that are no text would read as boxes. */
class TypefaceWithFallback : public juce::Typeface
{
public:
    /** The face in the font file's bytes (an OTF or TTF image). */
    TypefaceWithFallback (const void* fontFileData, size_t fontFileDataSize);
    ~TypefaceWithFallback() override = default;

    /** Whether the embedded face has its own glyph for the character. */
    bool hasGlyph (juce::juce_wchar character) const;

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;
    bool isHinted() const override;

private:
    /** The face that draws the character (both faces number a glyph by its character). */
    juce::Typeface* faceFor (juce::juce_wchar character);

    juce::Typeface::Ptr face;
    std::unordered_set<juce::juce_wchar> characters; // those the embedded face has; empty when they could not be read

    std::once_flag fallbackMade;
    juce::Typeface::Ptr fallback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypefaceWithFallback)
};
} // namespace korvel
