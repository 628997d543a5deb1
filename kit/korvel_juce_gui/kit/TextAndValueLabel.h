#pragma once

namespace korvel
{
/** The knob's caption: a name and a value label on top of each other, cross-faded. */
class TextAndValueLabel : public juce::Component
{
public:
    TextAndValueLabel();
    ~TextAndValueLabel() override = default;

    void resized() override;

    /** Fades the value in and the name out (200 ms each). */
    void showValue();
    /** Shows the value at once, then fades it out and the name back in. */
    void showText (int fadeOutMs, int fadeInMs);

    Label textLabel;
    Label valueLabel;
    bool showingValue = false;
    juce::ComponentAnimator animator;
};
} // namespace korvel
