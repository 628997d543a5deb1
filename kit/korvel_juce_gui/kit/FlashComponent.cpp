/*
 * Runs the strip's three overlay boxes: a timed message, an OK/Cancel question, and a text-entry
 * box that is only built and laid out. Messages and questions each show one at a time, and later
 * arrivals are queued without duplicates. hideMessage and hideQuestion pop the next waiting item.
 * A question's callback is wrapped so that answeringQuestion is set while it runs, which lets a
 * question asked from an answer replace the open one. OkCancelComponent's generation count then
 * keeps the box from being hidden under the new question. SafePointers and counters stop delayed
 * calls from touching a deleted strip or a newer message.
 */
namespace korvel
{
namespace
{
    void styleFlashLabel (Label& label)
    {
        // auto copies the shared bold font, so setting the height here leaves the Fonts instance
        // unchanged.
        auto font = Fonts::getInstance()->bold;
        font.setHeight (17.0f);
        label.setFont (font);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, juce::Colours::black);
    }

    void styleFlashButton (TextButton& button, const juce::String& text)
    {
        button.setButtonText (text);
        button.setClickingTogglesState (false);
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::black);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    }

    void fillBox (juce::Component& box, juce::Graphics& g)
    {
        g.setColour (Colours::accent);
        // The corner radius is a third of the box height.
        g.fillRoundedRectangle (box.getLocalBounds().toFloat(), (float) (box.getHeight() / 3));
    }

    /** Lays out a row of buttons (slot widths from the right) and returns what remains on the left. */
    juce::Rectangle<int> layOutButtonRow (juce::Component& box, std::initializer_list<std::pair<juce::Component*, int>> slots)
    {
        // Worked example: a 400 by 50 box gives an inner 390 by 40, and o = (40 - 29.26) / 2
        // truncates to 5, so the buttons sit in a band 30 high at y 10. Cancel takes 73, leaving
        // 317, and is placed at x 327 and 63 wide. OK leaves 244 and sits at x 254. The label gets
        // (5, 5, 244, 40).
        const int wi = juce::jmax (0, box.getWidth() - 10), hi = juce::jmax (0, box.getHeight() - 10);
        const int o = (int) (((float) hi - 29.26f) * 0.5f);
        const int bandY = 5 + o, bandH = juce::jmax (0, hi - 2 * o);
        int remaining = wi;

        for (auto& [component, width] : slots)
        {
            const int slot = juce::jmin (width, remaining);
            remaining -= slot;
            // Each component keeps 5 pixels of gap on either side of its slot.
            component->setBounds (5 + remaining + 5, bandY, juce::jmax (0, slot - 10), bandH);
        }
        return { 5, 5, remaining, hi };
    }
} // namespace

FlashComponent::MessageComponent::MessageComponent()
{
    addAndMakeVisible (label);
    styleFlashLabel (label);
}

void FlashComponent::MessageComponent::paint (juce::Graphics& g) { fillBox (*this, g); }
void FlashComponent::MessageComponent::resized() { label.setBounds (getLocalBounds()); }

FlashComponent::OkCancelComponent::OkCancelComponent()
{
    addAndMakeVisible (label);
    styleFlashLabel (label);
    styleFlashButton (okButton, "OK");
    styleFlashButton (cancelButton, "Cancel");
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    // The handlers stay for the box's life: a callback that asks another question replaces the callback, never the
    // handler that is running it.
    okButton.onClick = [this] { answer (true); };
    cancelButton.onClick = [this] { answer (false); };
}

void FlashComponent::OkCancelComponent::paint (juce::Graphics& g) { fillBox (*this, g); }

void FlashComponent::OkCancelComponent::resized()
{
    label.setBounds (layOutButtonRow (*this, { { &cancelButton, 73 }, { &okButton, 73 } }));
}

void FlashComponent::OkCancelComponent::show (juce::String text, std::function<void (bool)> newCallback, std::function<void()> newOnHide)
{
    label.setText (text, juce::dontSendNotification);
    callback = std::move (newCallback);
    onHide = std::move (newOnHide);
    // A new generation lets answer() see that its callback asked another question.
    ++generation;
}

void FlashComponent::OkCancelComponent::answer (bool ok)
{
    // Copies run, so a callback that asks a new question does not destroy the running function.
    auto cb = callback;
    auto hide = onHide;
    const auto asked = generation;
    // The SafePointer notices if the callback deleted this box.
    juce::Component::SafePointer<OkCancelComponent> self (this);

    // Traced case: the callback asks again, answeringQuestion sends the question straight to
    // askNow, and show() raises generation. asked then differs from generation, so hide is skipped
    // and the new text stays up.
    if (cb) cb (ok);

    // A callback that asked the next question keeps the box on screen for it.
    if (self != nullptr && hide && asked == generation)
        hide();
}

FlashComponent::TextEntryComponent::TextEntryComponent()
{
    addAndMakeVisible (label);
    styleFlashLabel (label);
    textField.setEditable (true, false, false);
    textField.setColour (juce::Label::backgroundColourId, juce::Colours::grey);
    addAndMakeVisible (textField);
    styleFlashButton (okButton, "OK");
    addAndMakeVisible (okButton);
}

void FlashComponent::TextEntryComponent::paint (juce::Graphics& g) { fillBox (*this, g); }

void FlashComponent::TextEntryComponent::resized()
{
    label.setBounds (layOutButtonRow (*this, { { &okButton, 73 }, { &textField, 182 } }));
}

//==============================================================================
FlashComponent::FlashComponent (CommonObjects* objects) : commonObjects (objects)
{
    // Registers under a fixed name in the shared registry; the destructor removes the same name.
    if (commonObjects != nullptr)
        commonObjects->addObject (this, "FlashComponent");

    for (juce::Component* box : { (juce::Component*) &messageComponent, (juce::Component*) &okCancelComponent,
                                  (juce::Component*) &textEntryComponent })
    {
        addAndMakeVisible (box);
        box->setAlpha (0.0f);
        box->setVisible (false);
        box->setInterceptsMouseClicks (false, false);
    }
    // The strip takes no clicks itself, so clicks reach what lies beneath except where a visible
    // box has turned its own clicks on.
    setInterceptsMouseClicks (false, true);
}

FlashComponent::~FlashComponent()
{
    if (commonObjects != nullptr)
        commonObjects->removeObject ("FlashComponent");
    // false stops the fades where they are rather than jumping them to their end.
    animator.cancelAllAnimations (false);
}

void FlashComponent::resized()
{
    messageComponent.setBounds (getLocalBounds());
    okCancelComponent.setBounds (getLocalBounds());
    textEntryComponent.setBounds (getLocalBounds());
}

void FlashComponent::flashMessage (juce::String text, int seconds)
{
    // Non-empty label text marks a message on screen; while one shows, this call drops the new
    // text.
    if (messageComponent.label.getText().isNotEmpty())
        return;

    messageComponent.label.setText (text, juce::dontSendNotification);
    animator.fadeIn (&messageComponent, 500);
    messageComponent.setVisible (true);
    messageComponent.setInterceptsMouseClicks (true, true);

    // A timer hides only the message it was started for: one shown after an earlier message was taken down
    // some other way keeps its full time.
    const auto shown = ++messagesShown;
    juce::Component::SafePointer<FlashComponent> self (this);
    // The delay is seconds * 1000 milliseconds.
    juce::Timer::callAfterDelay (seconds * 1000, [self, shown]
    {
        // Example: message 1 takes count 1 and is hidden early, then message 2 takes count 2;
        // message 1's timer finds 2 and does nothing.
        if (self != nullptr && self->messagesShown == shown)
            self->hideMessage();
    });
}

void FlashComponent::hideMessage()
{
    animator.fadeOut (&messageComponent, 600);
    // Clearing the text frees the slot, so the flashMessage below can show the next one.
    messageComponent.label.setText ({}, juce::dontSendNotification);
    messageComponent.setVisible (false);
    messageComponent.setInterceptsMouseClicks (false, false);

    if (waitingMessages.empty())
        return;

    // The front is copied before erase destroys it.
    auto next = waitingMessages.front();
    waitingMessages.erase (waitingMessages.begin());
    flashMessage (next.text, next.seconds);
}

void FlashComponent::flashMessageAfterCurrent (juce::String text, int seconds)
{
    if (messageComponent.label.getText().isEmpty())
    {
        flashMessage (text, seconds);
        return;
    }

    // A text equal to the one on screen, or to one already waiting, is not queued again.
    if (text == messageComponent.label.getText())
        return;

    for (auto& waiting : waitingMessages)
        if (waiting.text == text)
            return;

    waitingMessages.push_back ({ text, seconds });
}

void FlashComponent::showOkCancelBox (juce::String text, std::function<void (bool)> callback, juce::String target)
{
    // A question on screen waits for its answer: replacing it would drop what its asker meant to do on "OK".
    if (okCancelComponent.isVisible() && ! answeringQuestion)
    {
        if (text == okCancelComponent.label.getText() && target == openTarget)
            return;

        for (auto& waiting : waitingQuestions)
            if (waiting.text == text && waiting.target == target)
                return;

        waitingQuestions.push_back ({ std::move (text), std::move (callback), std::move (target) });
        return;
    }

    askNow (std::move (text), std::move (callback), std::move (target));
}

void FlashComponent::askNow (juce::String text, std::function<void (bool)> callback, juce::String target)
{
    // Recorded so that duplicate checks in showOkCancelBox can compare targets.
    openTarget = std::move (target);
    // Only the first question asked from an answer takes the answered one's place; any further one waits.
    answeringQuestion = false;

    juce::Component::SafePointer<FlashComponent> self (this);
    // The wrapper raises answeringQuestion only while the caller's callback runs, so a question
    // asked from inside it goes straight to askNow. The flag is reset afterwards only if the strip
    // still exists.
    auto answered = [self, callback = std::move (callback)] (bool ok)
    {
        if (self != nullptr)
            self->answeringQuestion = true;

        if (callback) callback (ok);

        if (self != nullptr)
            self->answeringQuestion = false;
    };
    auto hide = [self]
    {
        if (self != nullptr)
            self->hideQuestion();
    };

    // show() raises the box's generation; the hide function it receives fires after an answer
    // unless the callback asked again.
    okCancelComponent.show (text, std::move (answered), std::move (hide));
    okCancelComponent.setVisible (true);
    okCancelComponent.setInterceptsMouseClicks (true, true);
    animator.fadeIn (&okCancelComponent, 500);
}

void FlashComponent::hideQuestion()
{
    animator.fadeOut (&okCancelComponent, 600);
    // Hiding turns clicks off too, so the invisible box cannot swallow them.
    okCancelComponent.setVisible (false);
    okCancelComponent.setInterceptsMouseClicks (false, false);

    if (waitingQuestions.empty())
        return;

    // The front question is moved out before erase destroys it, so askNow gets its callback
    // intact.
    auto next = std::move (waitingQuestions.front());
    waitingQuestions.erase (waitingQuestions.begin());
    askNow (std::move (next.text), std::move (next.callback), std::move (next.target));
}
} // namespace korvel
