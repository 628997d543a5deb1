#pragma once

#include "CommonObjects.h"
#include "KorvelParameters.h"
#include "QuellgradeParameterStructure.h"
#include "StubProcessor.h"
#include <juce_audio_processors/juce_audio_processors.h>

// The least processor a parameter registry can live in: the registry, the named-object registry with
// "Parameters" in it, and the host parameters handed over as an edition's processor does.
class TestProcessor : public testsupport::StubProcessor
{
public:
    TestProcessor()
        : registry (this, [] { return QuellgradeParameterStructure(); }, 0x20006),
          objects ({ { &registry, "Parameters" } })
    {
        registry.attachHostParameters();
    }

    juce::ValueTree node (const juce::Identifier& module, const juce::Identifier& parameter)
    {
        return registry.getParameterNode (module, parameter);
    }

    korvel::KorvelParameters registry;
    korvel::CommonObjects objects;
};
