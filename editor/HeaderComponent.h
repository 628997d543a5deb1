#pragma once

#include <korvel_juce_gui/korvel_juce_gui.h>

/** The strip along the top of both editors: logo, four tabs, brand mark. It only reports which tab was switched
    on; the owning editor shows the matching page. */
class HeaderComponent : public korvel::BaseComponent
{
public:
    explicit HeaderComponent (korvel::CommonObjects* objects);
    ~HeaderComponent() override;

    void resized() override;

    std::unique_ptr<juce::Drawable> logo;
    std::unique_ptr<juce::Drawable> brandMark;
    korvel::ButtonGroup buttonGroup;

    juce::Rectangle<int> logoArea, brandMarkArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderComponent)
};

namespace editorArtwork
{
/** A drawable of one of the embedded drawings; never null, so layout code can rely on it. */
std::unique_ptr<juce::Drawable> make (const char* svgText);
}
