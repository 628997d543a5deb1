#pragma once

namespace korvel
{
/** A one-layer blurred drop shadow for paths and for text in a box. The blurred mask is cached and rebuilt only
    when what it is drawn for changes. */
class DropShadow
{
public:
    struct Layer
    {
        juce::Colour colour { juce::Colours::black };
        int radius = 4;
        juce::Point<int> offset { 2, 2 };
        int spread = 0;
    };

    DropShadow() = default;
    explicit DropShadow (Layer layer);

    /** Draws the shadow of a filled path. */
    void render (juce::Graphics& g, const juce::Path& path);

    /** Draws the shadow of a text as drawFittedText/drawText would place it (font taken from the context). */
    void render (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification);

    Layer layer;

private:
    void drawMask (juce::Graphics& g, juce::Rectangle<int> maskArea);

    juce::Image mask; // single channel, blurred, spread applied; covers maskArea
    juce::String cachedKey;
    juce::Rectangle<int> cachedArea;
};
} // namespace korvel
