#pragma once

namespace korvel
{
/** Shows queued pages one at a time in a centred frame over the editor, which it dims. */
class PageOverlayComponent : public BaseComponent
{
public:
    /** Only the value 1 (behind the waiting pages) is used by callers; any other value goes to the front. */
    enum PagePriority { front = 0, queued = 1 };

    struct QueuedPage
    {
        std::shared_ptr<juce::Component> component;
        juce::String title;
        std::function<void()> onClose;
        bool dismissable = true;
        bool showTitle = true;
        PagePriority priority = queued;
        juce::Rectangle<int> bounds;
    };

    class PageDisplayComponent : public BaseComponent
    {
    public:
        explicit PageDisplayComponent (CommonObjects* objects);
        ~PageDisplayComponent() override = default;

        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::DrawableButton dismissButton { "Dismiss", juce::DrawableButton::ImageFitted };
        Label titleLabel;
        std::shared_ptr<juce::Component> page;
        int headerHeight = 30;
        int margin = 25;
    };

    explicit PageOverlayComponent (CommonObjects* objects);
    ~PageOverlayComponent() override;

    void showOverlay (std::shared_ptr<juce::Component> page, juce::String title, std::function<void()> onClose = {},
                      bool dismissable = true, bool showTitle = true, PagePriority priority = queued,
                      juce::Rectangle<int> bounds = {});
    void dismissSelf (juce::Component* page);
    void display (QueuedPage page);

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onClose;
    bool ignoreNextMouseUp = false;
    juce::Colour backgroundColour { 0x3c000000 };
    juce::var dismissable { true };
    bool autoSize = true;
    juce::Rectangle<int> requestedBounds;
    juce::Array<QueuedPage> queue;
    PageDisplayComponent pageDisplay;

private:
    /** A page may dismiss itself from inside its own click handler: the overlay's reference to it is let go
        only after the running event has returned. */
    static void releaseLater (std::shared_ptr<juce::Component> page);

    juce::Component::SafePointer<juce::Component> listenedParent;
};
} // namespace korvel
