/*
 * Builds the four pages from one registry, adds each one hidden, and sizes all of them to the full
 * area on every resize.
 */
#include "PagesComponent.h"

#include "HostSettingsActions.h"

PagesComponent::PagesComponent (korvel::CommonObjects* registry)
    : scalePage (registry), explorerPage (registry), settingsPage (registry, hostSettingsActions (registry)), helpPage (registry)
{
    // addChildComponent leaves each page invisible until something else shows it.
    addChildComponent (scalePage);
    addChildComponent (explorerPage);
    addChildComponent (settingsPage);
    addChildComponent (helpPage);
}

PagesComponent::~PagesComponent() = default;

void PagesComponent::resized()
{
    for (auto* page : std::initializer_list<juce::Component*> { &scalePage, &explorerPage, &settingsPage, &helpPage })
        page->setBounds (getLocalBounds());
}
