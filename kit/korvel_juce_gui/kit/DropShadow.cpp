/*
 * Draws one blurred shadow layer for a path or for text. Each render draws the shape in white into
 * a single-channel mask, padded by radius plus spread plus one, and then blurs it. The mask is
 * kept with a key that describes the shape and its area. A later call with an equal key reuses the
 * mask, so only a change of path, text, font, area or justification pays for the blur. Both
 * renders share one cache. drawMask then fills the mask with the layer colour at the layer offset.
 */
namespace korvel
{
DropShadow::DropShadow (Layer l) : layer (l) {}

namespace
{
    // Box blur applied three times, close to a Gaussian of the given radius; works in place on a single channel.
    void blurChannel (juce::Image& image, int radius)
    {
        if (radius <= 0)
            return;

        const int w = image.getWidth(), h = image.getHeight();
        juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
        std::vector<int> line ((size_t) juce::jmax (w, h));
        // The window spans 2r+1 pixels, with r half the radius: radius 4 gives r 2 and a 5-pixel
        // window, run three times along each axis.
        const int r = juce::jmax (1, radius / 2);

        auto pass = [&] (int count, int length, auto pixelAt)
        {
            for (int c = 0; c < count; ++c)
            {
                // The row or column is copied first, because results are written back into the
                // same pixels.
                for (int i = 0; i < length; ++i)
                    line[(size_t) i] = *pixelAt (c, i);

                // Keeps a running sum over the window, with indices clamped to the line's ends so
                // edge pixels repeat; each step adds the pixel entering the window and drops the
                // one leaving it.
                int sum = 0;
                for (int i = -r; i <= r; ++i)
                    sum += line[(size_t) juce::jlimit (0, length - 1, i)];

                for (int i = 0; i < length; ++i)
                {
                    *pixelAt (c, i) = (juce::uint8) (sum / (2 * r + 1));
                    sum += line[(size_t) juce::jlimit (0, length - 1, i + r + 1)];
                    sum -= line[(size_t) juce::jlimit (0, length - 1, i - r)];
                }
            }
        };

        for (int iteration = 0; iteration < 3; ++iteration)
        {
            pass (h, w, [&] (int y, int x) { return data.getPixelPointer (x, y); });
            pass (w, h, [&] (int x, int y) { return data.getPixelPointer (x, y); });
        }
    }
} // namespace

void DropShadow::drawMask (juce::Graphics& g, juce::Rectangle<int> maskArea)
{
    if (! mask.isValid())
        return;

    g.saveState();
    g.setColour (layer.colour);
    // The final true fills the mask's alpha with the current colour, so the white mask comes out
    // in the layer colour.
    g.drawImageAt (mask, maskArea.getX() + layer.offset.x, maskArea.getY() + layer.offset.y, true);
    g.restoreState();
}

void DropShadow::render (juce::Graphics& g, const juce::Path& path)
{
    const auto pad = layer.radius + layer.spread + 1;
    const auto area = path.getBounds().getSmallestIntegerContainer().expanded (pad);
    // The key joins a hash of the path's text form with the padded area, so moving the path also
    // rebuilds the mask.
    const auto key = "path:" + juce::String (path.toString().hashCode64()) + ":" + area.toString();

    if (key != cachedKey || ! mask.isValid())
    {
        cachedKey = key;
        cachedArea = area;
        // jmax keeps the image at least 1 by 1.
        mask = juce::Image (juce::Image::SingleChannel, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
        {
            juce::Graphics mg (mask);
            mg.setColour (juce::Colours::white);
            auto p = path;
            // Shifts the path so the area's corner lands at the mask's origin.
            p.applyTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()));
            mg.fillPath (p);
            if (layer.spread > 0)
                mg.strokePath (p, juce::PathStrokeType ((float) layer.spread * 2.0f));
        }
        blurChannel (mask, layer.radius);
    }

    drawMask (g, cachedArea);
}

void DropShadow::render (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification)
{
    const auto font = g.getCurrentFont();
    const auto pad = layer.radius + layer.spread + 1;
    const auto maskArea = area.expanded (pad);
    const auto key = "text:" + text + ":" + area.toString() + ":" + font.toString() + ":" + juce::String (justification.getFlags());

    if (key != cachedKey || ! mask.isValid())
    {
        cachedKey = key;
        cachedArea = maskArea;
        mask = juce::Image (juce::Image::SingleChannel, juce::jmax (1, maskArea.getWidth()), juce::jmax (1, maskArea.getHeight()), true);
        {
            juce::Graphics mg (mask);
            mg.setFont (font);
            mg.setColour (juce::Colours::white);
            // The text goes at (pad, pad), which is where area sits inside maskArea.
            mg.drawText (text, area.withPosition (pad, pad).toFloat(), justification, true);
        }
        blurChannel (mask, layer.radius);
    }

    drawMask (g, cachedArea);
}
} // namespace korvel
