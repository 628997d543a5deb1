#pragma once

namespace korvel
{
/** Ring shown on a modulated parameter's control. Nothing in this system modulates parameters, so the knob
    keeps one sized and placed but never shows it. */
class ModulatedParameterNotification : public juce::Component,
                                       public juce::TooltipClient
{
public:
    ~ModulatedParameterNotification() override = default;
    void paint (juce::Graphics& g) override;
    juce::String getTooltip() override { return "Right Click For Modulation Menu"; }

    bool modulated = false;
    juce::Rectangle<float> ringBounds { 0.0f, 0.0f, 7.0f, 7.0f };
    juce::Colour ringColour = Colours::accent;
};

/** Rotary control on a parameter's normalised range, showing its caption and its value in real units. */
class Knob : public juce::Slider,
             public WidgetListenerHolder,
             public juce::Label::Listener
{
public:
    enum Type { fromStart = 0, fromCentre = 1, toEnd = 2 };

    static inline const juce::Rectangle<int> kDefaultSize { 0, 0, 50, 50 };
    static inline const juce::Rectangle<int> kSizeWithWideLabel { 0, 0, 100, 50 };

    explicit Knob (CommonObjects* commonObjects);
    ~Knob() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void enablementChanged() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    void startedDragging() override;
    void stoppedDragging() override;
    void valueChanged() override;
    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;

    void labelTextChanged (juce::Label*) override {}
    void editorHidden (juce::Label* label, juce::TextEditor& editor) override;

    void setLabelText (const juce::String& text);
    void setManualEntry (bool on);

    /** Toggles between the knob's default and the value it had before (double click on the dial, Alt-release). */
    void toggleReset();

    /** The value a reset goes to, in the slider's own units. */
    double getResetValue() const;

    /** The number formatting of the value texts; installed as textFromValueFunction. */
    juce::String formatValue (double value) const;

    /** Fixed-point text with halves rounded away from zero (42.125 -> "42.13"). */
    static juce::String toFixed (double value, int decimals);

    CommonObjects* commonObjects = nullptr;
    void* voiceController = nullptr;
    TextAndValueLabel textAndValueLabel;
    Type type = fromStart;
    bool manualEntry = true;
    int entryBoxWidth = 37;
    int labelHeight = 13;
    int labelBackgroundWidth = 0;
    bool hasValueBeforeReset = false;
    float valueBeforeReset = 0.0f;
    bool ignoreNextValueChange = false;
    bool textEntryEnabled = true;
    ModulatedParameterNotification modulationIndicator;

private:
    juce::Label* findTextBox() const;
    SliderListener* getSliderBinder() const;
    KorvelParameters* getRegistry() const;
};
} // namespace korvel
