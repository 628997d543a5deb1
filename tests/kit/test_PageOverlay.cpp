#include "KitTestSupport.h"

using namespace korvel;
using namespace kittest;

namespace
{
/** A page that counts its own destruction and can dismiss itself from its own button's click handler. */
struct CountedPage : public juce::Component
{
    explicit CountedPage (int* destroyedCount = nullptr) : destroyed (destroyedCount) { addAndMakeVisible (done); }
    ~CountedPage() override
    {
        if (destroyed != nullptr)
            ++*destroyed;
    }
    void resized() override { done.setBounds (getLocalBounds().removeFromTop (20)); }

    int* destroyed = nullptr;
    juce::TextButton done { "Done" };
};

struct KitOverlay : public KitFixture
{
    KitOverlay()
    {
        editor.setSize (950, 550);
        editor.addChildComponent (overlay);
        overlay.setBounds (editor.getLocalBounds());
    }

    std::shared_ptr<CountedPage> page (int* destroyed = nullptr) { return std::make_shared<CountedPage> (destroyed); }
    juce::String shownTitle() { return overlay.pageDisplay.titleLabel.getText(); }

    CommonObjects objects;
    juce::Component editor;
    PageOverlayComponent overlay { &objects };
};
} // namespace

TEST_F (KitOverlay, RegistersAndStartsHidden)
{
    EXPECT_EQ (objects.getObject<PageOverlayComponent> ("PageOverlay"), &overlay);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_TRUE (overlay.isAlwaysOnTop());
    EXPECT_EQ (overlay.pageDisplay.dismissButton.getName(), "Dismiss");

    {
        CommonObjects other;
        auto local = std::make_unique<PageOverlayComponent> (&other);
        local->setSize (100, 100);
        local->showOverlay (page(), "Warning", [] { FAIL() << "no close callback on destruction"; });
        local.reset(); // the posted resize must do nothing now
        EXPECT_EQ (other.getObject<PageOverlayComponent> ("PageOverlay"), nullptr);
        testsupport::pumpPosted();
    }
}

TEST_F (KitOverlay, FrameLayouts)
{
    auto p = page();
    overlay.showOverlay (p, "Manage Plugins");
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (shownTitle(), "Manage Plugins");
    testsupport::pumpPosted();
    EXPECT_EQ (overlay.pageDisplay.getBounds(), juce::Rectangle<int> (86, 50, 778, 450));
    EXPECT_EQ (overlay.pageDisplay.dismissButton.getBounds(), juce::Rectangle<int> (728, 27, 23, 26));
    EXPECT_EQ (overlay.pageDisplay.titleLabel.getBounds(), juce::Rectangle<int> (25, 25, 701, 30));
    EXPECT_EQ (p->getBounds(), juce::Rectangle<int> (30, 60, 718, 360));
    EXPECT_EQ (p->getParentComponent(), &overlay.pageDisplay);

    overlay.setBounds (0, 0, 680, 448);
    EXPECT_EQ (overlay.pageDisplay.getBounds(), juce::Rectangle<int> (61, 40, 558, 368));

    struct Case { int w, h, rw, rh; juce::Rectangle<int> frame; };
    const Case cases[] = {
        { 950, 550, 300, 100, { 300, 175, 350, 200 } },  // fixed size
        { 950, 550, 300, 470, { 300, -10, 350, 570 } },  // accepted up to H - 80 high
        { 340, 550, 300, 100, { 30, 50, 280, 450 } },    // too wide: automatic
        { 950, 550, 0, 100, { 86, 50, 778, 450 } },      // width 0: automatic
    };
    for (auto& c : cases)
    {
        overlay.dismissSelf (p.get());
        overlay.setBounds (0, 0, c.w, c.h);
        overlay.showOverlay (p, "Save Scale", {}, true, true, PageOverlayComponent::queued, { 0, 0, c.rw, c.rh });
        testsupport::pumpPosted();
        EXPECT_EQ (overlay.pageDisplay.getBounds(), c.frame) << c.w << " x " << c.h << " asking " << c.rw << " x " << c.rh;
        if (c.rw == 300 && c.rh == 100 && c.w == 950)
            EXPECT_EQ (p->getBounds(), juce::Rectangle<int> (30, 60, 290, 110));
    }

}

TEST_F (KitOverlay, QueueRules)
{
    int warningClosed = 0, managerClosed = 0;
    auto warning = page(), manager = page(), urgent = page();

    overlay.showOverlay (warning, "Warning", [&] { ++warningClosed; });
    overlay.showOverlay (manager, "Manage Plugins", [&] { ++managerClosed; });
    EXPECT_EQ (shownTitle(), "Warning"); // priority 1 waits
    EXPECT_EQ (overlay.queue.size(), 2);

    overlay.showOverlay (page(), "Manage Plugins"); // repeated title: dropped
    EXPECT_EQ (overlay.queue.size(), 2);
    overlay.showOverlay (page(), {});
    overlay.showOverlay (page(), {});                // empty titles are never repeats
    EXPECT_EQ (overlay.queue.size(), 4);
    overlay.showOverlay (nullptr, "No page");
    EXPECT_EQ (overlay.queue.size(), 4);

    overlay.showOverlay (urgent, "Urgent", {}, true, true, PageOverlayComponent::front);
    EXPECT_EQ (shownTitle(), "Urgent"); // shown at once
    overlay.dismissSelf (urgent.get());
    EXPECT_EQ (shownTitle(), "Warning"); // the page shown before comes back

    overlay.dismissSelf (warning.get());
    EXPECT_EQ (shownTitle(), "Manage Plugins");
    EXPECT_EQ (warningClosed, 0); // replaced, never called

    // Dismissing a queued page that is not displayed re-displays the front page.
    auto third = overlay.queue[1].component;
    overlay.dismissSelf (third.get());
    EXPECT_EQ (overlay.queue.size(), 2);
    EXPECT_EQ (shownTitle(), "Manage Plugins");
    EXPECT_TRUE (overlay.ignoreNextMouseUp);

    // Dismissing something that is not queued removes nothing.
    CountedPage stranger;
    overlay.dismissSelf (&stranger);
    EXPECT_EQ (overlay.queue.size(), 2);

    overlay.dismissSelf (overlay.queue[1].component.get());
    overlay.dismissSelf (manager.get());
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.pageDisplay.page, nullptr);
    EXPECT_EQ (managerClosed, 1); // the front page was displayed last, so its callback runs
    overlay.dismissSelf (&stranger); // empty queue: nothing changes
    EXPECT_FALSE (overlay.isVisible());
}

TEST_F (KitOverlay, LastDismissReleasesThePageAndCallsItsCallbackOnce)
{
    int destroyed = 0, closed = 0;
    overlay.showOverlay (page (&destroyed), "I/O", [&] { ++closed; });
    overlay.dismissSelf (overlay.pageDisplay.page.get());
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (closed, 1);
    testsupport::pumpPosted();
    EXPECT_EQ (destroyed, 1);
    EXPECT_TRUE (overlay.queue.isEmpty());
    EXPECT_FALSE (overlay.onClose);
}

TEST_F (KitOverlay, DismissButtonAndClicksOutside)
{
    int closed = 0;
    auto p = page();
    overlay.showOverlay (p, "Select Plugin", [&] { ++closed; });
    testsupport::pumpPosted();
    EXPECT_TRUE (overlay.pageDisplay.dismissButton.isVisible());

    // The mouse-up of the click that opened the page is swallowed; the next one outside the frame dismisses.
    overlay.mouseUp (mouseEvent (overlay, { 10, 10 }));
    EXPECT_TRUE (overlay.isVisible());
    overlay.mouseUp (mouseEvent (overlay, { 400, 300 })); // inside the frame
    EXPECT_TRUE (overlay.isVisible());
    overlay.mouseUp (mouseEvent (overlay, { 10, 10 }));
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (closed, 1);

    overlay.showOverlay (p, "Select Plugin");
    overlay.pageDisplay.dismissButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_FALSE (overlay.isVisible());

    // Not dismissable: no button, clicks outside leave it.
    overlay.showOverlay (p, "Warning", {}, false);
    EXPECT_FALSE (overlay.pageDisplay.dismissButton.isVisible());
    overlay.mouseUp (mouseEvent (overlay, { 10, 10 }));
    overlay.mouseUp (mouseEvent (overlay, { 10, 10 }));
    EXPECT_TRUE (overlay.isVisible());
    overlay.dismissSelf (p.get());
    EXPECT_FALSE (overlay.isVisible());
}

// A page that dismisses itself from its own click handler must not be destroyed under that handler. The
// overlay holds the last reference here. Run under AddressSanitizer.
TEST_F (KitOverlay, PageDismissingItselfFromItsClickHandler)
{
    int destroyed = 0;
    {
        auto p = page (&destroyed);
        auto* raw = p.get();
        raw->done.onClick = [this, raw] { overlay.dismissSelf (raw); };
        overlay.showOverlay (std::move (p), "Save Scale");
        auto followUp = page();
        overlay.showOverlay (followUp, "Warning");
        testsupport::pumpPosted();
        raw->done.triggerClick();
        testsupport::pumpPosted();
        EXPECT_EQ (shownTitle(), "Warning");
        EXPECT_EQ (destroyed, 1);
        overlay.dismissSelf (followUp.get());
    }
    {
        auto p = page (&destroyed);
        auto* raw = p.get();
        raw->done.onClick = [this, raw] { overlay.dismissSelf (raw); };
        overlay.showOverlay (std::move (p), "Select Plugin");
        testsupport::pumpPosted();
        raw->done.triggerClick();
        testsupport::pumpPosted();
        EXPECT_FALSE (overlay.isVisible());
        EXPECT_EQ (destroyed, 2);
    }
}

namespace
{
/** A page whose own mouse handler dismisses it and then still touches its members, as handlers do. */
struct SelfDismissingPage : public juce::Component
{
    explicit SelfDismissingPage (PageOverlayComponent& o) : overlay (o) {}
    void mouseUp (const juce::MouseEvent&) override
    {
        overlay.dismissSelf (this);
        ++handledClicks;
        repaint();
    }
    PageOverlayComponent& overlay;
    int handledClicks = 0;
};
} // namespace

TEST_F (KitOverlay, PageDismissingItselfFromItsMouseHandler)
{
    auto p = std::make_shared<SelfDismissingPage> (overlay);
    juce::WeakReference<juce::Component> watch (p.get());
    auto* raw = p.get();
    overlay.showOverlay (std::move (p), "Select Plugin");
    testsupport::pumpPosted();
    raw->mouseUp (mouseEvent (*raw, { 5, 5 }));
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_NE (watch.get(), nullptr); // still alive until the handler has returned
    testsupport::pumpPosted();
    EXPECT_EQ (watch.get(), nullptr);
}

TEST_F (KitOverlay, PaintsDimmingAndFrame)
{
    overlay.showOverlay (page(), "Warning");
    testsupport::pumpPosted();
    auto image = render (overlay, juce::Colours::white);
    EXPECT_TRUE (pixelIs (image, 10, 10, juce::Colours::white.overlaidWith (juce::Colour (0x3c000000))));
    EXPECT_TRUE (pixelIs (image, 90, 300, Colours::windowBackground)); // inside the frame, left of the page
}
