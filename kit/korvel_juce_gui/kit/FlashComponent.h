#pragma once

namespace korvel
{
/** Timed messages and OK/Cancel questions shown in a strip along the editor's bottom edge. */
class FlashComponent : public juce::Component
{
public:
    class MessageComponent : public juce::Component
    {
    public:
        MessageComponent();
        ~MessageComponent() override = default;
        void paint (juce::Graphics& g) override;
        void resized() override;

        Label label;
    };

    class OkCancelComponent : public juce::Component
    {
    public:
        OkCancelComponent();
        ~OkCancelComponent() override = default;
        void paint (juce::Graphics& g) override;
        void resized() override;

        void show (juce::String text, std::function<void (bool)> callback, std::function<void()> onHide);

        /** What "OK" (true) and "Cancel" (false) do: the callback, then the hide function, unless the callback
            asked the next question. */
        void answer (bool ok);

        Label label;
        TextButton okButton;
        TextButton cancelButton;
        std::function<void (bool)> callback;
        std::function<void()> onHide;

    private:
        int generation = 0; // counts the questions asked, so an answer can tell whether its callback asked another
    };

    /** Built like the question box but never shown. */
    class TextEntryComponent : public juce::Component
    {
    public:
        TextEntryComponent();
        ~TextEntryComponent() override = default;
        void paint (juce::Graphics& g) override;
        void resized() override;

        Label label;
        TextButton okButton;
        Label textField;
        std::function<void (juce::String)> onOk;
        std::function<void()> onHide;
    };

    explicit FlashComponent (CommonObjects* commonObjects);
    ~FlashComponent() override;

    void resized() override;

    void flashMessage (juce::String text, int seconds);

    /** Like flashMessage, but a text that finds another message on screen is shown after it rather than dropped
        (once: a text already waiting is not queued again). */
    void flashMessageAfterCurrent (juce::String text, int seconds);

    /** Asks a question. One that finds another question open waits until that one is answered, so no question is
        dropped unanswered; one asked from the answer of the open question takes its place at once. A question
        already open or waiting is not asked twice: the same text about the same target, which names what the
        answer acts on (a file's full path, say) where the text alone may not tell two questions apart. */
    void showOkCancelBox (juce::String text, std::function<void (bool)> callback, juce::String target = {});

    juce::ComponentAnimator animator;
    CommonObjects* commonObjects = nullptr;
    MessageComponent messageComponent;
    TextEntryComponent textEntryComponent;
    OkCancelComponent okCancelComponent;

private:
    struct WaitingMessage
    {
        juce::String text;
        int seconds = 0;
    };

    struct WaitingQuestion
    {
        juce::String text;
        std::function<void (bool)> callback;
        juce::String target;
    };

    void hideMessage();
    void askNow (juce::String text, std::function<void (bool)> callback, juce::String target);
    void hideQuestion();

    std::vector<WaitingMessage> waitingMessages;
    std::vector<WaitingQuestion> waitingQuestions;
    juce::String openTarget; // the target of the question on screen
    bool answeringQuestion = false;
    juce::uint64 messagesShown = 0;
};
} // namespace korvel
