/*
 * Binders that keep widgets and parameters of KorvelParameters in step. Changes from the registry
 * arrive through setValue and reach the widget only by sendGuiUpdate, which runs later on the
 * message thread. User changes go back to the registry from the slider or button listener
 * callbacks. Widgets are held by SafePointer, so a binder and its widget may be destroyed in
 * either order.
 */
#include "WidgetListener.h"
#include "Definitions.h"
#include "KorvelParameters.h"

namespace korvel
{
WidgetListener::WidgetListener (const juce::Identifier& module, const juce::Identifier& parameter, KorvelParameters* r)
    : moduleId (module), parameterId (parameter), registry (r)
{
}

WidgetListener::~WidgetListener()
{
    // Clearing the master reference makes every weak reference taken by sendGuiUpdate return null,
    // so updates still queued do nothing once this binder is gone.
    masterReference.clear();
}

void WidgetListener::sendGuiUpdate (std::function<void()> update)
{
    juce::WeakReference<WidgetListener> weak (this);
    // The update usually captures the binder's this, so the weak check on the message thread is
    // what keeps it from running on a destroyed binder.
    juce::MessageManager::callAsync ([weak, update = std::move (update)]
    {
        if (weak.get() != nullptr)
            update();
    });
}

//==============================================================================
SliderListener::SliderListener (juce::Slider* s, const juce::Identifier& module, const juce::Identifier& parameter,
                                KorvelParameters* r, bool real)
    : WidgetListener (module, parameter, r), slider (s), useRealValues (real)
{
    if (slider != nullptr)
        slider->addListener (this);
}

SliderListener::~SliderListener()
{
    if (slider != nullptr)
    {
        slider->removeListener (this);
        // A widget that records this binder as its own must not keep the pointer after the binder
        // is destroyed.
        if (auto* holder = dynamic_cast<WidgetListenerHolder*> (slider.getComponent()))
            if (holder->widgetListener == this)
                holder->widgetListener = nullptr;
    }
}

void SliderListener::setValue (juce::var value)
{
    // The value is converted through double because that is the numeric form the var yields here.
    const auto v = (float) (double) value;
    sendGuiUpdate ([this, v]
    {
        if (slider == nullptr)
            return;
        // With real values, the stored value is turned into the slider's own range; otherwise it
        // is shown as it is stored.
        const auto shown = (useRealValues && registry != nullptr) ? registry->getValueWithinRange (v, moduleId, parameterId) : v;
        // Setting the value without notification keeps sliderValueChanged from writing it straight
        // back to the registry.
        slider->setValue (shown, juce::dontSendNotification);
        // valueChanged is then called directly, so the slider's own reaction still runs while its
        // listeners stay silent.
        slider->valueChanged();
    });
}

void SliderListener::sliderValueChanged (juce::Slider* changed)
{
    if (changed != slider.getComponent() || registry == nullptr)
        return;

    auto x = (float) changed->getValue();
    // This is the inverse of the mapping in setValue, so the registry receives the value in its
    // normalised form.
    if (useRealValues)
        x = registry->normaliseValueForRange (moduleId, parameterId, x);
    registry->setParamValue (moduleId, parameterId, (double) x, midiNote);
}

void SliderListener::sliderDragStarted (juce::Slider*)
{
    // A gesture is begun only for a parameter that has an index; drag end below checks the same.
    if (hostParameter != nullptr && hostParameter->getParameterIndex() >= 0)
        hostParameter->beginChangeGesture();
}

void SliderListener::sliderDragEnded (juce::Slider*)
{
    if (hostParameter != nullptr && hostParameter->getParameterIndex() >= 0)
        hostParameter->endChangeGesture();
}

//==============================================================================
ButtonListener::ButtonListener (juce::Button* b, const juce::Identifier& module, const juce::Identifier& parameter, KorvelParameters* r)
    : WidgetListener (module, parameter, r), button (b)
{
    if (button != nullptr)
        button->addListener (this);
}

ButtonListener::~ButtonListener()
{
    if (button != nullptr)
    {
        button->removeListener (this);
        if (auto* holder = dynamic_cast<WidgetListenerHolder*> (button.getComponent()))
            if (holder->widgetListener == this)
                holder->widgetListener = nullptr;
    }
}

void ButtonListener::setValue (juce::var value)
{
    const bool on = (bool) value;
    sendGuiUpdate ([this, on]
    {
        if (button != nullptr)
            button->setToggleState (on, juce::dontSendNotification);
    });
}

void ButtonListener::buttonClicked (juce::Button* clicked)
{
    if (clicked != button.getComponent() || registry == nullptr)
        return;

    auto node = registry->getParameterNode (moduleId, parameterId);
    if (! node.isValid())
        return;
    // A node of any type other than bool is left untouched. A node with no type at all still takes
    // the toggle state.
    if (node.hasProperty (params::PARAM_TYPE) && node.getProperty (params::PARAM_TYPE).toString() != params::PARAM_TYPE_BOOL.toString())
        return;

    // The node is written directly, without an undo manager and without setParamValue.
    node.setProperty (params::PARAM_VALUE, clicked->getToggleState(), nullptr);
}

//==============================================================================
ButtonGroupListener::ButtonGroupListener (std::vector<juce::Button*> b, std::vector<juce::var> v, BehaviourType behave,
                                          const juce::Identifier& module, const juce::Identifier& parameter,
                                          KorvelParameters* r, juce::var none)
    : WidgetListener (module, parameter, r), buttons (std::move (b)), values (std::move (v)),
      noSelectionValue (std::move (none)), behaviour (behave)
{
    for (auto* button : buttons)
    {
        // These SafePointers serve to remove the listener only from buttons that are still alive.
        listenedButtons.emplace_back (button);
        if (button != nullptr)
            button->addListener (this);
    }
}

ButtonGroupListener::~ButtonGroupListener()
{
    for (auto& button : listenedButtons)
        if (button != nullptr)
            button->removeListener (this);
}

void ButtonGroupListener::postSwitch (size_t index, bool on)
{
    sendGuiUpdate ([this, index, on]
    {
        if (index < listenedButtons.size() && listenedButtons[index] != nullptr)
            listenedButtons[index]->setToggleState (on, juce::dontSendNotification);
    });
}

void ButtonGroupListener::setValue (juce::var value)
{
    bool matched = false;
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        // Buttons that have no value of their own are always switched off.
        const bool on = i < values.size() && values[i] == value;
        matched = matched || on;
        postSwitch (i, on);
    }
    // Posts run in order, so this later post wins. For values {"a","b"} and "c", both are posted
    // off, then button 0 is posted on. Nothing is written to the registry here.
    if (! matched && ! buttons.empty())
        postSwitch (0, true);
}

void ButtonGroupListener::write (const juce::var& value)
{
    if (registry != nullptr)
        registry->setParamValue (moduleId, parameterId, juce::var (value.toString()), midiNote);
}

void ButtonGroupListener::buttonClicked (juce::Button* clicked)
{
    // Each button needs a value, or a click is ignored.
    if (buttons.empty() || values.size() < buttons.size())
        return;

    // A button switched on writes its value, and every other button in the group is shown off.
    if (clicked->getToggleState())
    {
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            if (buttons[i] == clicked)
                write (values[i]);
            else
                postSwitch (i, false);
        }
        return;
    }

    // A button switched off leaves the choice to the behaviour.
    auto selectFirst = [this]
    {
        postSwitch (0, true);
        write (values[0]);
    };

    switch (behaviour)
    {
        case SelectFirst:
        case SelectDefault:
            selectFirst();
            break;
        case SelectOther:
            if (buttons.size() == 2)
                write (values[buttons[0] == clicked ? 1 : 0]);
            else
                selectFirst();
            break;
        case SelectNone:
            // No button stays on, and the registry gets the value meant for no selection.
            write (noSelectionValue);
            break;
        default:
            break;
    }
}
} // namespace korvel
