/*
 * Parses embedded SVG text into a drawable, giving null when the XML does not parse, and builds
 * the page base that keeps the shared object registry.
 */
namespace korvel
{
namespace gui
{
    std::unique_ptr<juce::Drawable> makeSvgDrawable (const char* svgText)
    {
        const juce::String text (svgText);
        auto xml = juce::XmlDocument::parse (text);
        if (xml == nullptr)
            return {};
        return juce::Drawable::createFromSVG (*xml);
    }
} // namespace gui

BaseComponent::BaseComponent (CommonObjects* objects)
    : ParameterRegisteredObject (objects), commonObjects (objects)
{
}
} // namespace korvel
