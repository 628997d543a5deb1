/*
 * Implements a rotary knob slider whose value texts come from its bound parameter's registry, and
 * the ring component it carries. The knob finds its parameter registry through commonObjects and
 * its SliderListener binder through widgetListener. formatValue and getValueFromText convert
 * between the slider's normalised value and real units, unless the binder holds real values. A
 * caption strip (textAndValueLabel) normally stands in for the slider's own text box;
 * setManualEntry swaps it for the editable box, and editorHidden closes that entry asynchronously.
 * toggleReset and valueChanged share valueBeforeReset, hasValueBeforeReset and
 * ignoreNextValueChange, and valueChanged must see the flag during toggleReset's synchronous
 * notification.
 */
namespace korvel
{
void ModulatedParameterNotification::paint (juce::Graphics& g)
{
    // An unmodulated control draws nothing, so the ring stays invisible even though resized keeps
    // placing it.
    if (! modulated)
        return;
    g.setColour (ringColour);
    // The 2.5 pixel stroke is centred on the 7 by 7 ring bounds set in Knob::resized.
    g.drawEllipse (ringBounds, 2.5f);
}

//==============================================================================
Knob::Knob (CommonObjects* objects) : commonObjects (objects)
{
    // The strip starts by showing the caption; the value text fades in only while dragging or
    // wheeling.
    textAndValueLabel.valueLabel.setAlpha (0.0f);
    for (auto* label : { &textAndValueLabel.textLabel, &textAndValueLabel.valueLabel })
    {
        label->setFont (Fonts::getInstance()->light);
        label->setColour (juce::Label::textColourId, Colours::controlLabelText);
        label->setJustificationType (juce::Justification::centred);
        // Neither label takes clicks, so double clicks and drags reach the knob itself.
        label->setInterceptsMouseClicks (false, true);
    }
    textAndValueLabel.textLabel.setBorderSize ({ 0, 0, 0, 0 });

    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // An interval of 0 keeps the value continuous across the normalised 0..1 range.
    setRange (0.0, 1.0, 0.0);

    addChildComponent (textAndValueLabel);
    // A zero-width box keeps the slider's own text box out of sight while its 13 pixel height
    // still reserves the strip area below the dial.
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, 0, 13);
    textAndValueLabel.setInterceptsMouseClicks (false, true);

    if (commonObjects != nullptr)
        voiceController = commonObjects->getObject<void> ("VoiceControler");

    // manualEntry starts true, so this call runs the closing branch of setManualEntry and shows
    // the caption strip instead of the box.
    setManualEntry (false);

    // Installing formatValue here makes the slider's own text box and getTextFromValue format
    // values the same way.
    textFromValueFunction = [this] (double v) { return formatValue (v); };
}

Knob::~Knob()
{
    // Detaches from the box that setManualEntry may have subscribed to, so the box cannot call
    // back into a destroyed knob.
    if (auto* box = findTextBox())
        box->removeListener (this);
}

KorvelParameters* Knob::getRegistry() const
{
    return commonObjects != nullptr ? commonObjects->getObject<KorvelParameters> ("Parameters") : nullptr;
}

SliderListener* Knob::getSliderBinder() const
{
    // Null when the holder's listener is not a SliderListener; the callers then fall back to plain
    // slider units.
    return dynamic_cast<SliderListener*> (widgetListener);
}

juce::String Knob::toFixed (double value, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    // Worked example: 42.125 with 2 decimals gives llround(4212.5) = 4213, so the text is "42" +
    // "." + "13". Likewise -1.5 with 0 decimals gives -2.
    const auto scaled = (long long) std::llround (value * scale); // llround: halves away from zero
    const auto magnitude = scaled < 0 ? -scaled : scaled;
    const auto unit = (long long) scale;
    // The sign is written separately from the magnitude so that values between -1 and 0 keep it:
    // -0.25 with 1 decimal gives magnitude 3 and integer part 0, so the result is "-0.3".
    juce::String text = (scaled < 0 ? "-" : "") + juce::String (magnitude / unit);
    if (decimals > 0)
        text << "." << juce::String (magnitude % unit).paddedLeft ('0', decimals);
    return text;
}

juce::String Knob::formatValue (double v) const
{
    if (widgetListener == nullptr)
        return v <= 100.0 ? toFixed (v, 2) : juce::String (v, 0);

    auto* registry = getRegistry();
    auto* binder = getSliderBinder();
    if (registry != nullptr && binder != nullptr && ! binder->useRealValues)
        v = registry->getValueWithinRange ((float) v, binder->moduleId, binder->parameterId);

    const auto a = std::abs (v);
    if (a < 0.01)
        return toFixed (v, 4);
    if (a < 100.0)
        return toFixed (v, 2);
    // From 100 upward the cast truncates toward zero, so 150.7 reads "150".
    return juce::String ((long long) v);
}

juce::String Knob::getTextFromValue (double v)
{
    return textFromValueFunction ? textFromValueFunction (v) : formatValue (v);
}

double Knob::getValueFromText (const juce::String& text)
{
    // Text that does not parse gives 0 here, which the branches below then treat as a typed 0.
    const auto number = text.getDoubleValue();
    if (widgetListener == nullptr)
        return (double) (float) number;

    if (valueFromTextFunction)
        return valueFromTextFunction (text);

    auto* registry = getRegistry();
    auto* binder = getSliderBinder();
    // A slider that holds real values takes the typed real value as it is.
    if (registry != nullptr && binder != nullptr && ! binder->useRealValues)
        return (double) registry->normaliseValueForRange (binder->moduleId, binder->parameterId, (float) number);
    return (double) (float) number;
}

void Knob::valueChanged()
{
    if (ignoreNextValueChange)
    {
        // This swallows exactly the one notification that toggleReset's own setValue produces, so
        // that notification cannot overwrite the reset state.
        ignoreNextValueChange = false;
        return;
    }

    valueBeforeReset = (float) getValue();
    // Any ordinary change makes the next reset go to the default again rather than back to an
    // earlier value.
    hasValueBeforeReset = false;
    textAndValueLabel.valueLabel.setText (getTextFromValue (getValue()) + getTextValueSuffix(), juce::dontSendNotification);
}

double Knob::getResetValue() const
{
    // Both fromStart and toEnd knobs reset to their minimum; only fromCentre uses the midpoint.
    const bool centre = type == fromCentre;

    // A dial that holds real values resets to the real value at its parameter's centre (0 cents for a tuning
    // dial), not to 0.5 of its own units.
    auto* registry = getRegistry();
    auto* binder = getSliderBinder();
    if (registry != nullptr && binder != nullptr && binder->useRealValues)
        return (double) registry->getValueWithinRange (centre ? 0.5f : 0.0f, binder->moduleId, binder->parameterId);

    // Example: a knob on 0..1 with fromCentre resets to 0 + 0.5 * 1 = 0.5.
    return centre ? getMinimum() + 0.5 * (getMaximum() - getMinimum()) : getMinimum();
}

void Knob::toggleReset()
{
    if (hasValueBeforeReset)
    {
        // This synchronous notification runs valueChanged, which records the restored value. The
        // next line then clears the flag as well, covering the case where the value did not
        // change.
        setValue (valueBeforeReset, juce::sendNotificationSync);
        hasValueBeforeReset = false;
        return;
    }

    valueBeforeReset = (float) getValue();
    hasValueBeforeReset = true;
    // Without this flag, valueChanged would clear hasValueBeforeReset during the synchronous
    // notification below, and the next toggle could not restore the old value.
    ignoreNextValueChange = true;
    setValue (getResetValue(), juce::sendNotificationSync);
    // When the knob already sat at its default nothing changed and nothing consumed the flag; it must not
    // swallow the next real change.
    ignoreNextValueChange = false;
    // Updated by hand because valueChanged skipped its label update for the reset notification.
    textAndValueLabel.valueLabel.setText (getTextFromValue (getValue()) + getTextValueSuffix(), juce::dontSendNotification);
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isCommandDown())
    {
        // A command click opens text entry without starting a drag, since the slider never sees
        // this press.
        setManualEntry (true);
        return;
    }
    setManualEntry (false);
    juce::Slider::mouseDown (e);
}

void Knob::mouseUp (const juce::MouseEvent& e)
{
    // Popup-menu clicks on a bound knob go to the slider before the Alt test, so an Alt right
    // click does not reset the value.
    if (e.mods.isPopupMenu() && widgetListener != nullptr)
    {
        juce::Slider::mouseUp (e);
        return;
    }
    if (e.mods.isAltDown())
    {
        toggleReset();
        return;
    }
    juce::Slider::mouseUp (e);
}

void Knob::mouseDoubleClick (const juce::MouseEvent& e)
{
    // With text entry disabled, a double click does nothing at all, including no reset.
    if (! textEntryEnabled)
        return;

    if (textAndValueLabel.getBounds().contains (e.getPosition()))
    {
        if (textAndValueLabel.showingValue)
        {
            textAndValueLabel.showingValue = false;
            // Switches the strip back from value to caption before the entry opens over it.
            textAndValueLabel.showText (10, 15);
        }
        setManualEntry (true);
        return;
    }
    // A double click on the dial, outside the strip, toggles the reset instead.
    toggleReset();
}

void Knob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    juce::Component::SafePointer<Knob> self (this);
    // The base handler changes the value and notifies listeners. If one of them deletes the knob,
    // the safe pointer becomes null and the method returns without touching members.
    juce::Slider::mouseWheelMove (e, wheel);
    if (self == nullptr)
        return;
    if (! textAndValueLabel.showingValue)
        textAndValueLabel.showText (1500, 2250);
}

void Knob::startedDragging()
{
    textAndValueLabel.showValue();
}

void Knob::stoppedDragging()
{
    juce::Component::SafePointer<TextAndValueLabel> strip (&textAndValueLabel);
    // The 50 ms delay lets the value stay visible briefly; the safe pointer guards against the
    // knob, and with it the strip, being destroyed in the meantime.
    juce::Timer::callAfterDelay (50, [strip]
    {
        // Acts only if the value is still shown, so a caption that is already back is not
        // restarted.
        if (strip != nullptr && strip->showingValue)
        {
            strip->showingValue = false;
            strip->showText (500, 750);
        }
    });
}

juce::Label* Knob::findTextBox() const
{
    for (auto* child : getChildren())
        if (child != &textAndValueLabel)
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
    return nullptr;
}

void Knob::setManualEntry (bool on)
{
    // Repeated calls for the current state, and all calls while text entry is disabled, are
    // ignored.
    if (on == manualEntry || ! textEntryEnabled)
        return;

    manualEntry = on;
    if (on)
    {
        textAndValueLabel.setVisible (false);
        // Widening the box from 0 to entryBoxWidth makes the slider's text box appear;
        // setTextBoxStyle may rebuild it, so it is looked up again afterwards.
        setTextBoxStyle (juce::Slider::TextBoxBelow, false, entryBoxWidth, labelHeight);
        if (findTextBox() != nullptr)
            showTextBox();
        updateText();
        if (auto* box = findTextBox())
            box->addListener (this);
    }
    else
    {
        textAndValueLabel.setVisible (true);
        setTextBoxStyle (juce::Slider::TextBoxBelow, false, 0, labelHeight);
        if (auto* box = findTextBox())
        {
            // The listener is removed before hideEditor, so closing the editor here, with its
            // typed text discarded, does not re-enter editorHidden.
            box->removeListener (this);
            box->hideEditor (true);
        }
        updateText();
    }
}

void Knob::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    // The text is read now, while the editor still holds it.
    const auto value = (float) getValueFromText (editor.getText());

    // The text box is still finishing its close (and the slider's wheel handling may still use it): the entry is
    // closed, which rebuilds the box, only once this notification has returned.
    juce::Component::SafePointer<Knob> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (self != nullptr)
            self->setManualEntry (false);
    });

    // An asynchronous notification keeps listener work out of the text box's closing sequence.
    setValue (value, juce::sendNotificationAsync);
}

void Knob::setLabelText (const juce::String& text)
{
    textAndValueLabel.textLabel.setText (text, juce::dontSendNotification);
    // The background width is the caption's width plus two "X" characters of padding, measured in
    // the value label's font.
    labelBackgroundWidth = (int) Fonts::getStringWidth (textAndValueLabel.valueLabel.getFont(), textAndValueLabel.textLabel.getText() + "XX");
    // Allows 13.2 pixels per line: "A\nB" has one newline, so the height is (int) (13.2 * 2) = 26.
    labelHeight = (int) (13.2 * (1 + text.retainCharacters ("\n").length()));
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, 0, labelHeight);
}

void Knob::paint (juce::Graphics& g)
{
    if (! manualEntry)
    {
        const auto boxHeight = (float) getTextBoxHeight();
        g.setColour (Colours::controlLabelBackground);
        // The rounded background is centred horizontally at the bottom, with a corner radius of an
        // eighth of the box height. Example: a 13 pixel box gives a radius of 1.625.
        g.fillRoundedRectangle ((float) ((getWidth() - labelBackgroundWidth) / 2), (float) getHeight() - boxHeight,
                                (float) labelBackgroundWidth, boxHeight, 0.125f * boxHeight);
    }
    juce::Slider::paint (g);
}

void Knob::paintOverChildren (juce::Graphics& g)
{
    if (! isEnabled())
        g.fillAll (Colours::panelBackground.withAlpha ((juce::uint8) 0x66));
}

void Knob::enablementChanged()
{
    // Repaints so that paintOverChildren adds or removes the disabled wash.
    repaint();
}

void Knob::resized()
{
    juce::Slider::resized();
    // Clamping keeps the strip inside a knob shorter than its text box height.
    const int h = juce::jmin (getHeight(), getTextBoxHeight());
    textAndValueLabel.setBounds (0, getHeight() - h, getWidth(), h);
    modulationIndicator.setBounds (getLocalBounds());
    // The ring sits at the upper left of the square dial area above the strip. Example: at 50 by
    // 50 with h = 13 the dial is 37 high, so x = (50 - 37) * 0.5 - 2 = 4.5.
    modulationIndicator.ringBounds = { (float) (getWidth() - (getHeight() - h)) * 0.5f - 2.0f, 1.0f, 7.0f, 7.0f };
    modulationIndicator.repaint();
}
} // namespace korvel
