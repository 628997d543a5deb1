/*
 * Gives the kit's widget tests a shared setup and image checks. KitFixture makes one shared
 * LookAndFeel_Korvel the JUCE default for each test's life. render and draw paint into a new ARGB
 * image over a background, and pixelIs, near and anyPixel check its pixels within a per-channel
 * tolerance. mouseEvent builds a synthetic event for calling a component's handlers directly.
 */
#pragma once

#include <gtest/gtest.h>
#include <korvel_juce_gui/korvel_juce_gui.h>
#include "MessagePump.h"
#include "TestProcessor.h"

namespace kittest
{
/** Makes the kit's look-and-feel the default for the test, as each edition's processor does. */
struct KitFixture : public ::testing::Test
{
    KitFixture()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel.get());
        // Typefaces cached before this default was set are dropped, so text is looked up again
        // under the kit's fonts.
        juce::Typeface::clearTypefaceCache();
    }
    ~KitFixture() override
    {
        // Posted messages run first, while the kit look-and-feel is still the default; the member
        // is destroyed only after this body.
        testsupport::pumpPosted (20);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Every fixture and other SharedResourcePointer holder in the process shares this single
    // instance.
    juce::SharedResourcePointer<korvel::LookAndFeel_Korvel> lookAndFeel;
};

/** Paints a component and its children into a fresh opaque image over the given background. */
inline juce::Image render (juce::Component& c, juce::Colour background = juce::Colours::transparentBlack)
{
    // jmax keeps a zero-sized component from asking for an empty image; false applies the
    // component's own alpha.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, false);
    return image;
}

// Like render but for any painting code; w and h are used as given.
inline juce::Image draw (int w, int h, const std::function<void (juce::Graphics&)>& paint,
                         juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (background);
    paint (g);
    return image;
}

inline juce::uint32 argb (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

/** True when every colour channel is within the tolerance (anti-aliasing and premultiplication round). */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    // With tolerance 2, (255,10,20,30) against (255,12,20,27) fails on blue, which differs by 3.
    return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance && std::abs (a.getRed() - b.getRed()) <= tolerance
        && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
{
    const auto actual = image.getPixelAt (x, y);
    if (near (actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

inline bool anyPixel (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    // Clipping first lets an area reach past the image; an area wholly outside yields false.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                return true;
    return false;
}

inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = {}, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // The event and originator are both c, with the down position and time the same as now.
    return juce::MouseEvent (source, position, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, position, now, clicks, false);
}

inline const juce::Identifier hostModule { "HOST_PARAMETERS" };
inline const juce::Identifier gainParameter { "OUTPUT_GAIN" };
inline const juce::Identifier scaleModule { "SCALE" };
inline const juce::Identifier tuningC { "TUNING_VALUES_C_DO" };
} // namespace kittest
