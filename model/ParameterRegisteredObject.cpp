/*
 * Binds one object to the shared parameter registry taken from CommonObjects, so it can follow
 * parameters, write them and drive widgets from them. Each callback record and widget binder is
 * stored twice: once in the registry's tables, where updates reach it, and once in this object's
 * own lists, which the destructor walks to undo every registration. Each new callback or widget is
 * handed the value already stored in the tree when it is registered. With a null CommonObjects the
 * registry pointer stays null, and every add method returns without registering anything.
 */
#include "ParameterRegisteredObject.h"
#include "Definitions.h"

namespace korvel
{
ParameterRegisteredObject::ParameterRegisteredObject (CommonObjects* commonObjects)
{
    // Both pointers then keep their null defaults, so the object follows nothing and writes
    // nothing.
    if (commonObjects == nullptr)
        return;

    parameterRegistry = commonObjects->getObject<KorvelParameters> ("Parameters");
    toolTipControler = commonObjects->getObject<ToolTipControler> ("ToolTipControler");
}

ParameterRegisteredObject::~ParameterRegisteredObject()
{
    if (parameterRegistry != nullptr)
    {
        auto& table = parameterRegistry->callbackList;

        for (auto& record : registeredCallbacks)
        {
            // The flag is set on the shared record itself, which can outlive this object through
            // the copy kept in removedCallbacks.
            record->removed = true;
            // The module and parameter stored on the record lead back to the list it was pushed
            // into by addParameter.
            auto& callbacks = table.findOrCreateModule (record->moduleId).findOrCreateParameter (record->parameterId).callbacks;

            for (auto it = callbacks.begin(); it != callbacks.end();)
            {
                // Registration numbers come from a counter that is raised once per addParameter,
                // so a number picks out this registration alone among the callbacks of that
                // parameter.
                if ((*it)->registrationNumber == record->registrationNumber)
                {
                    // Kept alive until the next load ends, in case a distribution is calling it right now.
                    table.removedCallbacks.push_back (*it);
                    // erase returns the next element, so the loop goes on without skipping and
                    // removes every match.
                    it = callbacks.erase (it);
                }
                else
                {
                    ++it;
                }
            }
        }

        for (auto& binder : registeredWidgetListeners)
        {
            // The same lock registerBinder takes while pushing, so the registry's widget list is
            // only changed while the message manager is locked.
            const juce::MessageManagerLock lock;
            auto& list = parameterRegistry->widgetListeners;
            // Erase-remove compares the shared pointers and drops every occurrence of this binder
            // from the registry's list.
            list.erase (std::remove (list.begin(), list.end(), binder), list.end());
        }
    }

    registeredWidgetListeners.clear();
    registeredCallbacks.clear();
}

void ParameterRegisteredObject::addParameter (const juce::Identifier& module, const juce::Identifier& parameter,
                                              std::function<void (juce::var, bool)> callback)
{
    if (parameterRegistry == nullptr)
        return;

    auto record = std::make_shared<ParameterCallback>();
    record->callback = std::move (callback);
    record->moduleId = module;
    record->parameterId = parameter;
    // Pre-increment, so each record gets a number one above the last one handed out.
    record->registrationNumber = ++parameterRegistry->callbackCounter;

    // The record is in the table before the first update is sent.
    parameterRegistry->callbackList.findOrCreateModule (module).findOrCreateParameter (parameter).callbacks.push_back (record);

    auto node = parameterRegistry->getParameterNode (module, parameter);
    // The callback is handed the current value only when the tree already holds this parameter; an
    // unknown parameter stays registered but gets no first call here.
    if (node.isValid())
        parameterRegistry->sendParameterUpdate (*record, node);

    registeredCallbacks.push_back (record);
}

void ParameterRegisteredObject::setParameter (const juce::Identifier& module, const juce::Identifier& parameter, const juce::var& value)
{
    // A null registry drops the write without any effect.
    if (parameterRegistry != nullptr)
        parameterRegistry->writeFromAnyThread (module, parameter, value);
}

void ParameterRegisteredObject::registerBinder (std::shared_ptr<WidgetListener> binder)
{
    // Callers check for a null registry before calling, since the pointer is used below without a
    // check.
    registeredWidgetListeners.push_back (binder);
    const juce::MessageManagerLock lock;
    parameterRegistry->widgetListeners.push_back (binder);
}

void ParameterRegisteredObject::addSliderListener (juce::Slider* slider, const juce::Identifier& module,
                                                   const juce::Identifier& parameter, bool useRealValues)
{
    if (parameterRegistry == nullptr)
        return;

    auto binder = std::make_shared<SliderListener> (slider, module, parameter, parameterRegistry, useRealValues);
    // The host parameter is attached before setValue, so the first value set already sees it.
    binder->hostParameter = parameterRegistry->getAudioProcessorParameter (module, parameter);
    // An invalid node gives a void "VALUE", which is passed to setValue as it is.
    binder->setValue (parameterRegistry->getParameterNode (module, parameter).getProperty (params::PARAM_VALUE));

    // Only widgets that also derive from WidgetListenerHolder get the raw pointer; the binder
    // itself is owned by the shared pointers in both lists.
    if (auto* holder = dynamic_cast<WidgetListenerHolder*> (slider))
        holder->widgetListener = binder.get();

    registerBinder (binder);
    registerComponentWithToolTips (slider, module, parameter);
}

void ParameterRegisteredObject::addButtonListener (juce::Button* button, const juce::Identifier& module, const juce::Identifier& parameter)
{
    if (parameterRegistry == nullptr)
        return;

    auto binder = std::make_shared<ButtonListener> (button, module, parameter, parameterRegistry);
    binder->setValue (parameterRegistry->getParameterNode (module, parameter).getProperty (params::PARAM_VALUE));

    if (auto* holder = dynamic_cast<WidgetListenerHolder*> (button))
        holder->widgetListener = binder.get();

    registerBinder (binder);
    registerComponentWithToolTips (button, module, parameter);
}

void ParameterRegisteredObject::addButtonGroupListener (std::vector<juce::Button*> buttons, std::vector<juce::var> values,
                                                        ButtonGroupListener::BehaviourType behaviour, const juce::Identifier& module,
                                                        const juce::Identifier& parameter, juce::var noSelectionValue)
{
    if (parameterRegistry == nullptr)
        return;

    auto binder = std::make_shared<ButtonGroupListener> (buttons, values, behaviour, module, parameter,
                                                         parameterRegistry, noSelectionValue);

    // Example: values {"a", "b"} with "b" stored turns on the second button and turns off the
    // first.
    const juce::var stored (parameterRegistry->getParameterNode (module, parameter).getProperty (params::PARAM_VALUE).toString());
    // Buttons without a matching entry in values are set off, and null buttons are skipped.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] != nullptr)
            buttons[i]->setToggleState (i < values.size() && values[i] == stored, juce::dontSendNotification);

    registerBinder (binder);
    for (auto* button : buttons)
        registerComponentWithToolTips (button, module, parameter);
}
} // namespace korvel
