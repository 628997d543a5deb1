#include "GraphDocumentComponent.h"

#include "CustomPluginScanner.h"

GraphDocumentComponent::GraphDocumentComponent (PluginGraph& g, juce::KnownPluginList& knownPlugins)
    : graph (g), knownPluginList (knownPlugins)
{
    knownPluginList.setCustomScanner (std::make_unique<CustomPluginScanner>());
}

GraphDocumentComponent::~GraphDocumentComponent() = default;
