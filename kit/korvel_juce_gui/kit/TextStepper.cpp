/*
 * Shows one text value between two arrow buttons, with a caption below, and cross-fades
 * overlapping labels when the value changes. TextStepperWithList is a slider in inc/dec style that
 * shows only the stepper. Its arrows, and drags on the stepper, go through selectIndex, which maps
 * an index into the item list, shows that item and reports the change through onIndexChanged. The
 * slider's value carries the index, so a drag changes it and sliderValueChanged turns it back into
 * a selection.
 */
namespace korvel
{
namespace
{
    // Arrow images, turned into drawables in the constructor; a button whose image fails to build
    // stays without one.
    const char* const leftArrowSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">"
        "<rect width=\"48\" height=\"48\" fill=\"none\"/>"
        "<polygon points=\"34.668,40 13.334,24 34.668,8\" fill=\"#FFFFFF\"/></svg>";

    const char* const rightArrowSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">"
        "<rect width=\"48\" height=\"48\" fill=\"none\"/>"
        "<polygon points=\"13.333,40 34.667,24 13.333,8\" fill=\"#FFFFFF\"/></svg>";
} // namespace

TextStepper::TextStepper()
{
    addAndMakeVisible (rightButton);
    if (auto image = gui::makeSvgDrawable (rightArrowSvg))
        rightButton.setImages (image.get());
    rightButton.setClickingTogglesState (false);

    addAndMakeVisible (leftButton);
    if (auto image = gui::makeSvgDrawable (leftArrowSvg))
        leftButton.setImages (image.get());
    leftButton.setClickingTogglesState (false);

    captionLabel.setColour (juce::Label::textColourId, Colours::controlLabelText);
    captionLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (captionLabel);

    // All value labels share one area, and only two take part in fades as currentLabel and
    // standbyLabel, so numValueLabels must be at least two.
    for (int i = 0; i < numValueLabels; ++i)
    {
        auto label = std::make_shared<Label>();
        label->setColour (juce::Label::backgroundColourId, Colours::controlTranslucentBackground);
        valueLabels.add (label);
        addAndMakeVisible (*label);
        label->setJustificationType (juce::Justification::centred);
        label->setText ({}, juce::dontSendNotification);
    }

    currentLabel = valueLabels[0];
    standbyLabel = valueLabels[1];
}

TextStepper::~TextStepper()
{
    animator.cancelAllAnimations (false);
}

void TextStepper::setValue (juce::String text)
{
    // Setting the text already shown starts no fade.
    if (currentLabel != nullptr && currentLabel->getText() == text)
        return;

    standbyLabel->setText (text, juce::dontSendNotification);
    animator.fadeOut (currentLabel.get(), 75);
    animator.fadeIn (standbyLabel.get(), 150);
    // The roles swap, so the next value goes into the label that just faded out.
    std::swap (currentLabel, standbyLabel);
}

void TextStepper::resized()
{
    // Fonts are set here, and the caption's font height is read after it is set.
    captionLabel.setFont (Fonts::getInstance()->light);
    for (auto& label : valueLabels)
        label->setFont (Fonts::getInstance()->regular);

    const int w = getWidth(), h = getHeight();
    const auto fh = captionLabel.getFont().getHeight();
    const int s = juce::jmin (h, (int) ((float) h - captionSpace));

    // The strip is stripAspect times its height s wide and is centred. With s = 40 and stripAspect
    // * s = 120 in a 200 wide stepper, m is 40, each arrow is 40 px square and the value area is
    // 40 px wide between them.
    const int m = (int) (((float) w - stripAspect * (float) s) * 0.5f);
    const juce::Rectangle<int> strip (m, 0, juce::jmax (w - 2 * m, 0), juce::jmax (s, 0));

    const int bl = juce::jmin (s, strip.getWidth());
    leftButton.setBounds (m, 0, bl, strip.getHeight());
    // The right button gets only what the left one leaves, so a strip narrower than s leaves it no
    // width.
    const int br = juce::jmin (s, strip.getWidth() - bl);
    rightButton.setBounds (m + strip.getWidth() - br, 0, br, strip.getHeight());

    for (auto& label : valueLabels)
        label->setBounds (m + bl, 0, strip.getWidth() - bl - br, strip.getHeight());

    // The caption is no taller than the space below the strip or one line of its font, and it sits
    // at the bottom.
    const int ch = juce::jmin (h - s, (int) std::floor (fh));
    captionLabel.setBounds (0, h - ch, w, ch);
}

//==============================================================================
TextStepperWithList::TextStepperWithList()
{
    // Arrows step one from the current index; at the ends selectIndex either holds or wraps.
    stepper.leftButton.onClick = [this] { selectIndex (currentIndex - 1, juce::sendNotification); };
    stepper.rightButton.onClick = [this] { selectIndex (currentIndex + 1, juce::sendNotification); };
    addAndMakeVisible (stepper);

    setSliderStyle (juce::Slider::IncDecButtons);
    setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_AutoDirection);
    addListener (this);
    // A full-range drag becomes 300000 px long, so across the range of plus or minus 1000 per item
    // a drag moves the index slowly.
    setMouseDragSensitivity (300000);
    // The stepper's mouse events also reach this slider's handlers, so dragging over the stepper
    // drives the slider.
    stepper.addMouseListener (this, false);
}

TextStepperWithList::~TextStepperWithList()
{
    stepper.removeMouseListener (this);
    removeListener (this);
}

void TextStepperWithList::resized()
{
    // The slider's own text box and buttons are never sized: only the stepper shows.
    stepper.setBounds (getLocalBounds());
}

void TextStepperWithList::setItemList (juce::StringArray items)
{
    // An empty list still gets a valid range, so the slider never divides by a zero length.
    const int span = 1000 * juce::jmax (1, items.size());
    // Example: 5 items give a range of -5000 to 5000 in steps of 1, leaving room beyond both ends
    // of the index.
    setRange (-span, span, 1);
    if (currentIndex >= items.size())
        selectIndex (0, juce::sendNotification);
    itemList = items;
}

void TextStepperWithList::selectIndex (int index, juce::NotificationType notification)
{
    const int count = itemList.size();
    const int previous = currentIndex;
    const int requested = index;
    if (! wrapsAround)
        index = juce::jlimit (0, juce::jmax (0, count - 1), index);

    // With no items there is nothing to show and nothing to step to.
    currentIndex = count > 0 ? ((index % count) + count) % count : 0;
    // The index is reduced by a positive modulo: with 4 items, -1 becomes 3 and 5 becomes 1.
    stepper.setValue (count > 0 ? itemList[currentIndex] : juce::String());
    // The slider keeps the unreduced index, and dontSendNotification stops this from re-entering
    // sliderValueChanged.
    setValue ((double) index, juce::dontSendNotification);

    // A step against a stopping end changes nothing and reports nothing.
    if (requested != index && currentIndex == previous)
        return;

    // Selecting the index already shown still notifies, unless the step was held at an end.
    if (notification != juce::dontSendNotification && onIndexChanged)
        onIndexChanged();
}

void TextStepperWithList::sliderValueChanged (juce::Slider*)
{
    const int count = itemList.size();
    if (count == 0)
        return;

    if (! wrapsAround)
    {
        // The slider's value is the index itself; selectIndex holds it at the nearest end.
        selectIndex ((int) getValue(), juce::sendNotification);
        return;
    }

    const auto v = getValue();
    // With wrap, the top of the range jumps to 0 and the bottom to the last item before the value
    // is reduced by count. A negative remainder, such as -6 with 4 items giving -2, becomes 2 in
    // selectIndex.
    const auto top = juce::jmax (getMinimum(), getMaximum());
    if (v == top)
        setValue (0.0, juce::dontSendNotification);
    else if (v == getMinimum())
        setValue ((double) (count - 1), juce::dontSendNotification);

    selectIndex ((int) getValue() % count, juce::sendNotification);
}
} // namespace korvel
