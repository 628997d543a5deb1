namespace korvel
{
Keyboard::Keyboard (juce::MidiKeyboardState& state)
    : juce::MidiKeyboardComponent (state, juce::KeyboardComponentBase::horizontalKeyboard)
{
    setBlackNoteLengthProportion (0.6f);
    setKeyWidth (32.0f);
    setColour (juce::MidiKeyboardComponent::shadowColourId, juce::Colours::transparentWhite);
    setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, juce::Colours::transparentWhite);
    setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, Colours::accent);
    setColour (juce::KeyboardComponentBase::upDownButtonBackgroundColourId, Colours::windowBackground);
    setColour (juce::KeyboardComponentBase::upDownButtonArrowColourId, Colours::controlLabelText);
    followShowing();
}

void Keyboard::followShowing()
{
    // The class library's keyboard polls its state 20 times a second for keys pressed on other threads, only to
    // repaint them, and keeps polling while hidden: a page holds a keyboard in every row of its list. A keyboard
    // that is not on the screen has nothing to repaint; paint() reads the state itself, and changes that came while
    // it was hidden are still pending when it polls again. The poll is a private base, reached by an explicit cast.
    auto& poll = (juce::Timer&) *this;
    if (! isShowing())
        poll.stopTimer();
    else if (! poll.isTimerRunning())
        poll.startTimerHz (20);
}

void Keyboard::drawWhiteNote (int, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool,
                              juce::Colour, juce::Colour)
{
    g.setColour (isDown ? juce::Colours::white.darker (0.4f) : juce::Colours::white);
    g.fillRect (area);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (area, 0.0f, 0.75f);
}

void Keyboard::drawBlackNote (int, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool,
                              juce::Colour noteFillColour)
{
    g.setColour (isDown ? noteFillColour.brighter (0.4f) : noteFillColour);
    const auto corner = (float) (0.15 * (double) area.getWidth());
    // The top corners sit above the component, so only the bottom of the key shows rounded.
    const auto shape = juce::Rectangle<float> (area.getX(), -corner, area.getWidth(), juce::jmax (0.0f, area.getBottom() + corner));
    g.fillRoundedRectangle (shape, corner);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (shape, corner, 0.75f);
    g.drawLine (area.getX(), area.getY(), area.getRight(), area.getY(), 0.75f);
}

bool Keyboard::mouseDownOnKey (int, const juce::MouseEvent&)
{
    return true;
}

bool Keyboard::mouseDraggedToKey (int midiNoteNumber, const juce::MouseEvent&)
{
    if (onKeyDragged)
        onKeyDragged (midiNoteNumber);
    return true;
}

void Keyboard::mouseUpOnKey (int midiNoteNumber, const juce::MouseEvent&)
{
    if (onKeyReleased)
        onKeyReleased (midiNoteNumber);
}
} // namespace korvel
