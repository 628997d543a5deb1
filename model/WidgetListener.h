#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <vector>

namespace korvel
{
class KorvelParameters;

/** Keeps one widget (or one radio group) in step with one parameter, in both directions. */
class WidgetListener
{
public:
    WidgetListener (const juce::Identifier& module, const juce::Identifier& parameter, KorvelParameters* registry);
    virtual ~WidgetListener();

    /** Called with the node's stored value after every change; updates the widget on the message thread. */
    virtual void setValue (juce::var) {}

    /** Runs the update on the message thread, if this binder still exists then. */
    void sendGuiUpdate (std::function<void()> update);

    juce::Identifier moduleId;
    juce::Identifier parameterId;
    KorvelParameters* registry = nullptr;
    int midiNote = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WidgetListener)
};

/** Lets a widget know which binder it has. */
class WidgetListenerHolder
{
public:
    WidgetListener* widgetListener = nullptr;
};

class SliderListener : public WidgetListener, public juce::Slider::Listener
{
public:
    SliderListener (juce::Slider* slider, const juce::Identifier& module, const juce::Identifier& parameter,
                    KorvelParameters* registry, bool useRealValues);
    ~SliderListener() override;

    void setValue (juce::var value) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::Component::SafePointer<juce::Slider> slider;
    bool useRealValues = false;
    juce::AudioProcessorParameter* hostParameter = nullptr;
};

class ButtonListener : public WidgetListener, public juce::Button::Listener
{
public:
    ButtonListener (juce::Button* button, const juce::Identifier& module, const juce::Identifier& parameter, KorvelParameters* registry);
    ~ButtonListener() override;

    void setValue (juce::var value) override;
    void buttonClicked (juce::Button*) override;

    juce::Component::SafePointer<juce::Button> button;
};

class ButtonGroupListener : public WidgetListener, public juce::Button::Listener
{
public:
    enum BehaviourType { SelectFirst = 0, SelectOther = 1, SelectDefault = 2, SelectNone = 3 };

    ButtonGroupListener (std::vector<juce::Button*> buttons, std::vector<juce::var> values, BehaviourType behaviour,
                         const juce::Identifier& module, const juce::Identifier& parameter,
                         KorvelParameters* registry, juce::var noSelectionValue);

    void setValue (juce::var value) override;
    void buttonClicked (juce::Button*) override;

    std::vector<juce::Button*> buttons;
    std::vector<juce::var> values;
    juce::var noSelectionValue;
    BehaviourType behaviour;

    ~ButtonGroupListener() override;

private:
    void write (const juce::var& value);
    void postSwitch (size_t index, bool on);

    // Only to stop listening in the destructor, whichever of us goes first.
    std::vector<juce::Component::SafePointer<juce::Button>> listenedButtons;
};
} // namespace korvel
