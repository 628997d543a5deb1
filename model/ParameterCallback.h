#pragma once

#include <juce_core/juce_core.h>
#include <functional>

namespace korvel
{
/** One registered parameter callback, shared between the object that registered it and the registry's table. */
struct ParameterCallback
{
    std::function<void (juce::var value, bool fromModulation)> callback;
    juce::Identifier moduleId;
    juce::Identifier parameterId;
    int registrationNumber = 0;
    /** Set when its object unregisters it; a distribution that still holds the record never calls it then. */
    bool removed = false;
};

class ModifierController;
class ToolTipControler;
} // namespace korvel
