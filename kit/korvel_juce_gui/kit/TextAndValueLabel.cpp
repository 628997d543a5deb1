/*
 * Stacks a name label and a value label in the same bounds and cross-fades them with one
 * ComponentAnimator. Each call cancels any running fades, without jumping them to their end,
 * before starting its own.
 */
namespace korvel
{
TextAndValueLabel::TextAndValueLabel()
{
    addAndMakeVisible (textLabel);
    addAndMakeVisible (valueLabel);
}

void TextAndValueLabel::resized()
{
    textLabel.setBounds (getLocalBounds());
    valueLabel.setBounds (getLocalBounds());
}

void TextAndValueLabel::showValue()
{
    showingValue = true;
    valueLabel.setVisible (true);
    animator.cancelAllAnimations (false);
    animator.fadeIn (&valueLabel, 200);
    animator.fadeOut (&textLabel, 200);
}

void TextAndValueLabel::showText (int fadeOutMs, int fadeInMs)
{
    valueLabel.setVisible (true);
    animator.cancelAllAnimations (false);
    // Both alphas are set first, so the fade always starts with the value fully shown and the name
    // hidden.
    if (valueLabel.getAlpha() != 1.0f)
        valueLabel.setAlpha (1.0f);
    if (textLabel.getAlpha() != 0.0f)
        textLabel.setAlpha (0.0f);
    animator.fadeOut (&valueLabel, fadeOutMs);
    animator.fadeIn (&textLabel, fadeInMs);
}
} // namespace korvel
