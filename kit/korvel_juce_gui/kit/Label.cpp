namespace korvel
{
Label::Label() : juce::Label ({}, {})
{
    setFont (Fonts::getInstance()->regular);
    setColour (juce::Label::textColourId, Colours::primaryText);
}

void Label::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::Label::backgroundColourId));
    juce::Label::paint (g);
}

void Label::editorShown (juce::TextEditor* editor)
{
    if (editor == nullptr)
        return;

    // The in-place editor is drawn on a light field, so its text is black whatever the label's own colours.
    if (editor->getJustificationType() != juce::Justification::centredLeft)
        editor->setJustification (juce::Justification::centredLeft);

    editor->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    editor->setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    editor->applyColourToAllText (juce::Colours::black, true);
    editor->setFont (juce::Font (17.0f, juce::Font::plain));
}
} // namespace korvel
