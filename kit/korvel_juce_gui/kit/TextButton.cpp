/*
 * The plain button only turns on toggling. UnderlinedTextButton lets the look-and-feel draw it,
 * then adds an icon and an on-state accent underline placed around its centred text.
 */
namespace korvel
{
TextButton::TextButton (CommonObjects*, bool)
{
    setClickingTogglesState (true);
}

UnderlinedTextButton::UnderlinedTextButton (const juce::String& text, std::unique_ptr<juce::Drawable> i, bool large, bool)
    : icon (std::move (i)), largeStyle (large)
{
    setButtonText (text);
    upperCaseText = true;
    setColour (juce::TextButton::textColourOffId, Colours::controlLabelText);
    setColour (juce::TextButton::textColourOnId, Colours::buttonTextOn);
    // With transparent button colours the background paints nothing, and only the text, icon and
    // underline show.
    setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
}

void UnderlinedTextButton::paint (juce::Graphics& g)
{
    juce::Button::paint (g);

    auto font = getLookAndFeel().getTextButtonFont (*this, getHeight());
    // The text plus 0.66 of an "X" width on each side forms the span that places the icon and the
    // underline.
    const auto pad = 0.66f * (float) font.getStringWidth ("X");
    const auto span = 2.0f * pad + (float) font.getStringWidth (getButtonText());
    const auto left = ((float) getWidth() - span) * 0.5f;
    const auto h = (float) getHeight();

    // The icon is a square half the button's height, vertically centred, ending one pad left of
    // the span.
    if (icon != nullptr)
        icon->drawWithin (g, { left - pad - 0.5f * h, (h - 0.5f * h) * 0.5f, 0.5f * h, 0.5f * h },
                          juce::RectanglePlacement::stretchToFit, 1.0f);

    if (getToggleState())
    {
        g.setColour (Colours::accent);
        // The underline runs along the bottom edge under the span, 3 px thick in the large style
        // and 2 px otherwise.
        g.drawLine (left, h, left + span, h, largeStyle ? 3.0f : 2.0f);
    }
}
} // namespace korvel
