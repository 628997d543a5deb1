#pragma once

namespace korvel
{
/** The themed on-screen keyboard the editors' keyboards are built on. */
class Keyboard : public juce::MidiKeyboardComponent
{
public:
    explicit Keyboard (juce::MidiKeyboardState& state);
    ~Keyboard() override = default;

    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;
    bool mouseDownOnKey (int midiNoteNumber, const juce::MouseEvent&) override;
    bool mouseDraggedToKey (int midiNoteNumber, const juce::MouseEvent&) override;
    void mouseUpOnKey (int midiNoteNumber, const juce::MouseEvent&) override;

    std::function<void (int)> onKeyDragged;
    std::function<void (int)> onKeyReleased;

private:
    void followShowing();

    /** Tells the keyboard when it, or any component it sits in, is shown or hidden, or leaves its window. */
    struct ShowingWatcher : juce::ComponentMovementWatcher
    {
        explicit ShowingWatcher (Keyboard& k) : juce::ComponentMovementWatcher (&k), keyboard (k) {}
        void componentMovedOrResized (bool, bool) override {}
        void componentPeerChanged() override { keyboard.followShowing(); }
        void componentVisibilityChanged() override { keyboard.followShowing(); }
        Keyboard& keyboard;
    };
    ShowingWatcher showingWatcher { *this };
};
} // namespace korvel
