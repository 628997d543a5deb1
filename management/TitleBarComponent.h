#pragma once

#include "GraphDocumentComponent.h"

/** The touch layout's title bar: a menu button for the "Settings" panel, the title, a button for the
    "Plugins" panel. */
class GraphDocumentComponent::TitleBarComponent : public juce::Component,
                                                  private juce::Button::Listener
{
public:
    explicit TitleBarComponent (GraphDocumentComponent& owner);
    ~TitleBarComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    GraphDocumentComponent& owner;
    juce::Label titleLabel { "titleLabel", "Plugin Host" };
    juce::ShapeButton burgerButton { "burgerButton", juce::Colours::lightgrey, juce::Colours::lightgrey, juce::Colours::white };
    juce::ShapeButton pluginButton { "pluginButton", juce::Colours::lightgrey, juce::Colours::lightgrey, juce::Colours::white };

private:
    void buttonClicked (juce::Button* b) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TitleBarComponent)
};
