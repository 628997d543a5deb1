#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace filtertest
{
/** A connection of its own to the X server, for what a person at the screen would do and see: pointer moves and
    clicks through the XTest extension (the server routes them to whichever window is under the pointer, even
    one made by another copy of JUCE inside a plug-in), and pictures of what the server shows. */
class RealDisplay
{
public:
    RealDisplay() : display (XOpenDisplay (nullptr))
    {
        int event = 0, error = 0, major = 0, minor = 0;
        hasXTest = display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }

    ~RealDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool canSendInput() const { return hasXTest; }

    ::Window root() const { return DefaultRootWindow (display); }

    struct Found
    {
        ::Window window = 0;
        juce::Rectangle<int> screenBounds;
    };

    /** The deepest window under the given one whose size is exactly the given size. */
    Found findDescendantOfSize (::Window parent, int width, int height) const
    {
        Found found;
        visit (parent, [&] (::Window w, juce::Rectangle<int> bounds)
        {
            if (bounds.getWidth() == width && bounds.getHeight() == height)
                found = { w, bounds };
        });
        return found;
    }

    /** Where the top-level window that holds the given one is on the screen. */
    juce::Rectangle<int> topLevelBounds (::Window w) const
    {
        for (;;)
        {
            ::Window rootWindow = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, w, &rootWindow, &parent, &children, &count) == 0)
                return {};
            if (children != nullptr)
                XFree (children);
            if (parent == rootWindow || parent == 0)
                break;
            w = parent;
        }
        XWindowAttributes attributes;
        int rx = 0, ry = 0;
        ::Window child = 0;
        if (XGetWindowAttributes (display, w, &attributes) == 0)
            return {};
        XTranslateCoordinates (display, w, DefaultRootWindow (display), 0, 0, &rx, &ry, &child);
        return { rx, ry, attributes.width, attributes.height };
    }

    void moveTo (juce::Point<int> screen)
    {
        XTestFakeMotionEvent (display, -1, screen.x, screen.y, CurrentTime);
        XFlush (display);
    }

    void button (bool down, unsigned int number = 1)
    {
        XTestFakeButtonEvent (display, number, down ? True : False, CurrentTime);
        XFlush (display);
    }

    /** The screen as the server shows it, in the given area. */
    juce::Image grab (juce::Rectangle<int> area) const
    {
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        auto* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                             (unsigned) area.getHeight(), AllPlanes, ZPixmap);
        if (x == nullptr)
            return image;
        for (int py = 0; py < area.getHeight(); ++py)
            for (int px = 0; px < area.getWidth(); ++px)
            {
                const auto pixel = XGetPixel (x, px, py);
                image.setPixelAt (px, py, juce::Colour ((juce::uint8) ((pixel & x->red_mask) >> 16),
                                                        (juce::uint8) ((pixel & x->green_mask) >> 8),
                                                        (juce::uint8) (pixel & x->blue_mask)));
            }
        XDestroyImage (x);
        return image;
    }

private:
    template <typename Visitor>
    void visit (::Window w, Visitor&& visitor) const
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, w, &root, &parent, &children, &count) == 0)
            return;
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            {
                int rx = 0, ry = 0;
                ::Window child = 0;
                XTranslateCoordinates (display, children[i], DefaultRootWindow (display), 0, 0, &rx, &ry, &child);
                visitor (children[i], juce::Rectangle<int> (rx, ry, attributes.width, attributes.height));
                visit (children[i], visitor);
            }
        }
        if (children != nullptr)
            XFree (children);
    }

    ::Display* display = nullptr;
    bool hasXTest = false;
};
} // namespace filtertest
