#pragma once

namespace korvel
{
/** The kit's three embedded faces, 13 pixels high. Callers copy a font and set their own height or style. */
class Fonts : public juce::DeletedAtShutdown
{
public:
    Fonts();
    ~Fonts() override;

    static float getStringWidth (const juce::Font& font, const juce::String& text);

    /** The embedded typeface that a font of one of the kit's families should use, whatever its style flags say
        (JUCE 7 drops an in-memory typeface from a font whose style changes). Null for other families. */
    juce::Typeface::Ptr findEmbeddedTypeface (const juce::Font& font) const;

    juce::Font regular;
    juce::Font bold;
    juce::Font light;

    JUCE_DECLARE_SINGLETON (Fonts, false)

private:
    juce::Typeface::Ptr regularFace, boldFace, lightFace;
};
} // namespace korvel
