#pragma once

namespace korvel
{
class PanelTitle : public juce::Component
{
public:
    ~PanelTitle() override = 0;

    virtual float getOptimalWidth() const { return 0.0f; }
    virtual juce::Button* getButton() { return nullptr; }

    void setText (const juce::String& newText)
    {
        text = newText;
        repaint();
    }

    juce::String text;
};

inline PanelTitle::~PanelTitle() = default;

/** A title strip: optional icon (recoloured or swapped with the button's state) and a shadowed text. */
class HorizontalPanelTitle : public PanelTitle,
                             public juce::Button::Listener
{
public:
    HorizontalPanelTitle();
    ~HorizontalPanelTitle() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;
    float getOptimalWidth() const override;
    juce::Button* getButton() override { return &button; }
    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button*) override;

    std::unique_ptr<juce::Drawable> icon;
    std::unique_ptr<juce::Drawable> offIcon;
    juce::DrawableButton button { {}, juce::DrawableButton::ImageRaw };
    DropShadow textShadow { DropShadow::Layer { juce::Colours::black, 4, { 2, 2 }, 0 } };

private:
    juce::Point<float> iconSize() const;
};

/** Base of the full pages: optional painted background with a soft shadow, a title strip and a content area. */
class Panel : public BaseComponent
{
public:
    Panel (CommonObjects* commonObjects, bool drawBackground);
    ~Panel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::unique_ptr<PanelTitle> title;
    bool drawBackground = false;
    int titlePosition = 4;
    juce::Rectangle<int> titleBounds;
    juce::Rectangle<int> contentBounds;
    juce::Component* content = nullptr;
    juce::Colour backgroundColour = Colours::panelBackground;
};
} // namespace korvel
