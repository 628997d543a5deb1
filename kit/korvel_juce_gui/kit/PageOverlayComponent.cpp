/*
 * Keeps a queue of pages and shows the one at its front inside a framed PageDisplayComponent, over
 * a translucent fill. showOverlay adds a request. display swaps the shown page and sizes the
 * frame. dismissSelf drops a page and then either shows the next one or hides the overlay, runs
 * the held close callback and stops listening to the parent. While a page is up, the overlay
 * receives mouse events from its parent and every child of it, so a click outside the frame
 * dismisses a dismissable page. Pages are shared pointers whose release waits for a later
 * message-loop turn.
 */
namespace korvel
{
namespace
{
    // SVG image for the dismiss button, turned into a drawable in the PageDisplayComponent
    // constructor.
    const char* const dismissSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
        "<path d=\"M18 18 L46 46 M46 18 L18 46\" stroke=\"#757272\" stroke-width=\"5\" stroke-linecap=\"round\" fill=\"none\"/>"
        "</svg>";
} // namespace

PageOverlayComponent::PageDisplayComponent::PageDisplayComponent (CommonObjects* objects) : BaseComponent (objects)
{
    // If no drawable comes back, the button is left without an image.
    if (auto image = gui::makeSvgDrawable (dismissSvg))
        dismissButton.setImages (image.get());
    dismissButton.setClickingTogglesState (false);
    dismissButton.setColour (juce::DrawableButton::backgroundColourId, Colours::windowBackground);
    addAndMakeVisible (dismissButton);

    addAndMakeVisible (titleLabel);
    auto font = Fonts::getInstance()->bold;
    font.setHeight (25.0f);
    titleLabel.setFont (font);
}

void PageOverlayComponent::PageDisplayComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (Colours::controlLabelBackground);
    g.drawRect (getLocalBounds(), 2);
}

void PageOverlayComponent::PageDisplayComponent::resized()
{
    const int fw = getWidth(), fh = getHeight();
    // The frame is inset by margin on each side, clamped at zero so a frame smaller than two
    // margins gives empty areas rather than negative sizes.
    const juce::Rectangle<int> inner (margin, margin, juce::jmax (0, fw - 2 * margin), juce::jmax (0, fh - 2 * margin));
    auto row = inner.withHeight (juce::jmin (headerHeight, inner.getHeight()));
    const int rowHeight = row.getHeight();

    // Example: a 450 x 400 frame with margin 25 gives a 400 x 350 inner area and a 30 px header
    // row. The 27 px button area at its right, inset by 2 px, puts the button at 400, 27, 23 x 26,
    // and the title takes the other 373 px of the row.
    auto buttonArea = row.removeFromRight (juce::jmin (27, row.getWidth()));
    dismissButton.setBounds (buttonArea.getX() + 2, buttonArea.getY() + 2, juce::jmax (0, buttonArea.getWidth() - 4),
                             juce::jmax (0, buttonArea.getHeight() - 4));
    titleLabel.setBounds (row);

    // The page sits under the header with 5 px padding all round; in the example above it gets 30,
    // 60, 390 x 310.
    if (page != nullptr)
        page->setBounds (margin + 5, margin + rowHeight + 5, juce::jmax (0, fw - 2 * margin - 10),
                         juce::jmax (0, inner.getHeight() - rowHeight - 10));
}

//==============================================================================
PageOverlayComponent::PageOverlayComponent (CommonObjects* objects)
    : BaseComponent (objects), pageDisplay (objects)
{
    // dismissable is a juce::var and is cast to bool here, so a non-dismissable page ignores this
    // button.
    pageDisplay.dismissButton.onClick = [this]
    {
        if ((bool) dismissable)
            dismissSelf (pageDisplay.page.get());
    };

    addAndMakeVisible (pageDisplay);
    setAlwaysOnTop (true);

    // This registration is paired with the removal in the destructor.
    if (commonObjects != nullptr)
        commonObjects->addObject (this, "PageOverlay");
}

PageOverlayComponent::~PageOverlayComponent()
{
    if (commonObjects != nullptr)
        commonObjects->removeObject ("PageOverlay");
    // The parent listener is added in display; the SafePointer is null if that parent is already
    // gone.
    if (listenedParent != nullptr)
        listenedParent->removeMouseListener (this);
}

void PageOverlayComponent::releaseLater (std::shared_ptr<juce::Component> page)
{
    if (page == nullptr)
        return;
    // The lambda holds its own copy of the pointer, so the page is destroyed only on a later
    // message-loop turn, and only if nothing else still owns it.
    juce::MessageManager::callAsync ([page]() mutable { page.reset(); });
}

void PageOverlayComponent::showOverlay (std::shared_ptr<juce::Component> page, juce::String title, std::function<void()> close,
                                        bool isDismissable, bool showTitle, PagePriority priority, juce::Rectangle<int> bounds)
{
    if (page == nullptr)
        return;

    // A request whose non-empty title matches a waiting page is dropped; untitled pages are never
    // checked for duplicates.
    if (title.isNotEmpty())
        for (auto& queuedPage : queue)
            if (queuedPage.title == title)
                return;

    QueuedPage request { std::move (page), title, std::move (close), isDismissable, showTitle, priority, bounds };

    // queued goes to the back. Any other priority goes to the front and replaces the shown page at
    // once, while the displaced page stays in the queue to come back later.
    if (priority == queued)
        queue.add (request);
    else
        queue.insert (0, request);

    // Shared pointers compare by address, so a page appended behind the shown one leaves the
    // display unchanged.
    if (queue.getReference (0).component != pageDisplay.page)
        display (queue.getReference (0));
}

void PageOverlayComponent::display (QueuedPage page)
{
    if (pageDisplay.page != nullptr)
        pageDisplay.removeChildComponent (pageDisplay.page.get());

    pageDisplay.titleLabel.setText (page.showTitle ? page.title : juce::String(), juce::dontSendNotification);

    // Displaying the same component again does not release it.
    auto previous = std::exchange (pageDisplay.page, page.component);
    if (previous != page.component)
        releaseLater (std::move (previous));
    pageDisplay.addAndMakeVisible (*pageDisplay.page);

    pageDisplay.dismissButton.setVisible (page.dismissable);
    // A non-dismissable page gets a button that is both hidden and deaf to clicks.
    pageDisplay.dismissButton.setInterceptsMouseClicks (page.dismissable, page.dismissable);
    dismissable = page.dismissable;

    setVisible (true);

    if (auto* parent = getParentComponent())
    {
        // The listener is deep, so mouse-ups anywhere under the parent reach mouseUp; it is only
        // moved when the parent changes.
        if (listenedParent != parent)
        {
            if (listenedParent != nullptr)
                listenedParent->removeMouseListener (this);
            parent->addMouseListener (this, true);
            listenedParent = parent;
        }
        // The first mouse-up after display, such as the end of a click that opened the page, is
        // skipped so it does not dismiss the page.
        ignoreNextMouseUp = true;
    }

    // Only the shown page's close callback is held, and dismissSelf runs it only when the queue
    // empties.
    onClose = page.onClose;

    const int w = getWidth(), h = getHeight(), m = pageDisplay.margin;
    // Example: in an 800 x 600 overlay with margin 25 and header 30, a request of zero width,
    // wider than 750 or taller than 520 falls back to automatic size. Only the request's size is
    // used, never its position.
    if (page.bounds.getWidth() == 0 || page.bounds.getWidth() > w - 2 * m
        || page.bounds.getHeight() > h - (2 * m + pageDisplay.headerHeight))
    {
        autoSize = true;
    }
    else
    {
        autoSize = false;
        requestedBounds = page.bounds;
    }

    juce::Component::SafePointer<PageOverlayComponent> self (this);
    // Layout waits for a later message-loop turn; the SafePointer skips it if the overlay has been
    // deleted by then.
    juce::MessageManager::callAsync ([self]
    {
        if (self != nullptr)
            self->resized();
    });
}

void PageOverlayComponent::dismissSelf (juce::Component* page)
{
    // Only the first entry holding this component is removed; a page that is not queued removes
    // nothing.
    for (int i = 0; i < queue.size(); ++i)
    {
        if (queue.getReference (i).component.get() == page)
        {
            queue.remove (i);
            break;
        }
    }

    // A waiting page replaces the dismissed one without hiding the overlay or running the close
    // callback.
    if (! queue.isEmpty())
    {
        display (queue.getReference (0));
        return;
    }

    // With nothing shown and the overlay hidden, a repeated dismiss does nothing.
    if (pageDisplay.page == nullptr && ! isVisible())
        return;

    setVisible (false);
    if (pageDisplay.page != nullptr)
        pageDisplay.removeChildComponent (pageDisplay.page.get());
    releaseLater (std::exchange (pageDisplay.page, nullptr));

    // The callback is taken out before it runs, so it runs once, and a callback set by a
    // showOverlay call made inside it is kept.
    if (auto close = std::exchange (onClose, nullptr))
        close();

    if (listenedParent != nullptr)
        listenedParent->removeMouseListener (this);
    listenedParent = nullptr;
}

void PageOverlayComponent::mouseUp (const juce::MouseEvent& e)
{
    if (ignoreNextMouseUp)
    {
        ignoreNextMouseUp = false;
        return;
    }

    // Events come from the parent and its children, so positions are converted to the overlay's
    // space; clicks inside the frame never dismiss.
    if (pageDisplay.getBounds().contains (e.getEventRelativeTo (this).getPosition()))
        return;

    if ((bool) dismissable)
        dismissSelf (pageDisplay.page.get());
}

void PageOverlayComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void PageOverlayComponent::resized()
{
    const int w = getWidth(), h = getHeight(), m = pageDisplay.margin, hh = pageDisplay.headerHeight;
    if (autoSize)
    {
        // Automatic size insets by an eleventh of each side: a 1100 x 660 overlay gets a centred
        // 900 x 540 frame.
        const int dx = w / 11, dy = h / 11;
        pageDisplay.setBounds (dx, dy, juce::jmax (0, w - 2 * dx), juce::jmax (0, h - 2 * dy));
    }
    else
    {
        // The requested size plus margins, header and 20 px, centred: a 400 x 300 request with
        // margin 25 and header 30 makes a 450 x 400 frame.
        const int fw = juce::jmax (0, requestedBounds.getWidth() + 2 * m);
        const int fh = juce::jmax (0, requestedBounds.getHeight() + 2 * m + hh + 20);
        pageDisplay.setBounds (w / 2 - fw / 2, h / 2 - fh / 2, fw, fh);
    }
    // Called directly because setBounds skips resized when the size is unchanged, and display may
    // have swapped the page in a frame of the same size.
    pageDisplay.resized();
}
} // namespace korvel
