#pragma once

namespace korvel
{
namespace gui
{
    /** Layout base under every page. No class of the system fills its layout lists, so it keeps none. */
    class LayoutComponent : public juce::Component
    {
    public:
        LayoutComponent() = default;
        ~LayoutComponent() override = default;

        int layoutVersion = 0;
    };

    /** Turns an embedded SVG text into a drawable; null when the text does not parse. */
    std::unique_ptr<juce::Drawable> makeSvgDrawable (const char* svgText);
} // namespace gui

/** Base of every page: can register parameter callbacks and bind widgets, and keeps the editor's registry. */
class BaseComponent : public gui::LayoutComponent,
                      public ParameterRegisteredObject
{
public:
    explicit BaseComponent (CommonObjects* commonObjects);
    ~BaseComponent() override = default;

    CommonObjects* commonObjects = nullptr;
};
} // namespace korvel
