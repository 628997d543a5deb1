#pragma once

namespace korvel
{
/** The kit's text button; toggles on click unless its owner switches that off. */
class TextButton : public juce::TextButton,
                   public WidgetListenerHolder
{
public:
    static inline const juce::Rectangle<int> kDefaultSize { 0, 0, 73, 29 };

    TextButton (CommonObjects* commonObjects = nullptr, bool unused = false);
    ~TextButton() override = default;

    void mouseUp (const juce::MouseEvent& e) override { juce::TextButton::mouseUp (e); }

    bool upperCaseText = false;
};

/** Tab-style button: upper-case text, optional icon, accent underline while on. */
class UnderlinedTextButton : public TextButton
{
public:
    UnderlinedTextButton (const juce::String& text = {}, std::unique_ptr<juce::Drawable> icon = {},
                          bool largeStyle = false, bool unused = false);
    ~UnderlinedTextButton() override = default;

    void paint (juce::Graphics& g) override;

    std::unique_ptr<juce::Drawable> icon;
    bool largeStyle = false;
};
} // namespace korvel
