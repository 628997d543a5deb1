#pragma once

#include "CommonObjects.h"
#include "KorvelParameters.h"
#include "WidgetListener.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{
/**
    Base of everything that follows or changes a parameter: registers callbacks per (module, parameter), writes
    values, binds widgets, and takes every registration back when it is destroyed.
*/
class ParameterRegisteredObject
{
public:
    explicit ParameterRegisteredObject (CommonObjects* commonObjects);
    virtual ~ParameterRegisteredObject();

    virtual void checkModulations (ModifierController*) {}

    void addParameter (const juce::Identifier& module, const juce::Identifier& parameter,
                       std::function<void (juce::var, bool)> callback);

    /** Writes "VALUE" at once on the message thread; from any other thread the write is queued for the
        message thread (see KorvelParameters::writeFromAnyThread). */
    void setParameter (const juce::Identifier& module, const juce::Identifier& parameter, const juce::var& value);

    void addSliderListener (juce::Slider* slider, const juce::Identifier& module, const juce::Identifier& parameter, bool useRealValues);
    void addButtonListener (juce::Button* button, const juce::Identifier& module, const juce::Identifier& parameter);
    void addButtonGroupListener (std::vector<juce::Button*> buttons, std::vector<juce::var> values,
                                 ButtonGroupListener::BehaviourType behaviour, const juce::Identifier& module,
                                 const juce::Identifier& parameter, juce::var noSelectionValue);

    void registerComponentWithToolTips (juce::Component*, const juce::Identifier&, const juce::Identifier&) {}

    KorvelParameters* parameterRegistry = nullptr;
    ToolTipControler* toolTipControler = nullptr;
    std::vector<std::shared_ptr<ParameterCallback>> registeredCallbacks;
    std::vector<std::shared_ptr<WidgetListener>> registeredWidgetListeners;

private:
    void registerBinder (std::shared_ptr<WidgetListener> binder);

    JUCE_DECLARE_NON_COPYABLE (ParameterRegisteredObject)
};
} // namespace korvel
