/*
 * Owns a row of buttons that form one radio group. addItemArray takes ownership of the buttons,
 * numbers them from 1 and listens to them. Clicks and selectItem update selectedItem and report
 * the number through onChange. resized shares the width among the buttons and joins the edges of
 * neighbours. The destructor stops listening before deleting each button.
 */
namespace korvel
{
ButtonGroup::~ButtonGroup()
{
    // Walks backwards so that removing an item from the OwnedArray, which deletes the item and its
    // button, never shifts an index still to be visited.
    for (int i = items.size(); --i >= 0;)
    {
        if (auto* b = items[i]->button.get())
            b->removeListener (this);
        items.remove (i);
    }
}

void ButtonGroup::addItemArray (juce::Array<juce::Button*> buttons, int)
{
    int number = 1;
    for (auto* button : buttons)
    {
        auto* item = items.add (new Item());
        item->number = number++;
        item->button.reset (button);
        // All buttons share radio group id 1, so turning one on turns the others in the row off.
        button->setRadioGroupId (1, juce::sendNotification);
        button->setClickingTogglesState (true);
        button->addListener (this);
        button->setVisible (true);
        addChildComponent (button);
    }
    resized();
}

std::vector<juce::Button*> ButtonGroup::getButtonsAsVector() const
{
    std::vector<juce::Button*> result;
    for (auto* item : items)
        result.push_back (item->button.get());
    return result;
}

void ButtonGroup::selectItem (int number)
{
    for (auto* item : items)
    {
        if (item->number != number)
            continue;
        // selectItem reports through onChange itself, because the toggle is set without
        // notification; a number matching no item changes nothing.
        selectedItem = number;
        item->button->setToggleState (true, juce::dontSendNotification);
        if (onChange)
            onChange (number);
        return;
    }
}

void ButtonGroup::buttonClicked (juce::Button* button)
{
    // Clicks that leave the button off are ignored.
    if (! button->getToggleState())
        return;

    for (auto* item : items)
    {
        if (item->button.get() != button)
            continue;
        // Clicking the button that is already selected reports nothing.
        if (item->number == selectedItem)
            return;
        selectedItem = item->number;
        if (onChange)
            onChange (item->number);
        return;
    }
}

void ButtonGroup::resized()
{
    const int n = items.size();
    if (n == 0)
        return;

    // Each button gets getWidth() / n pixels: a width of 100 over 3 buttons gives 33 each, placed
    // at x 0, 33 and 66.
    const int column = getWidth() / n;
    int x = 0, remaining = getWidth();
    for (int i = 0; i < n; ++i)
    {
        const int w = juce::jmin (column, remaining);
        auto* button = items[i]->button.get();
        button->setBounds (x, 0, w, getHeight());
        x += w;
        remaining -= w;

        int edges = 0;
        if (i > 0)     edges |= juce::Button::ConnectedOnLeft;
        if (i < n - 1) edges |= juce::Button::ConnectedOnRight;
        button->setConnectedEdges (edges);
    }
}
} // namespace korvel
