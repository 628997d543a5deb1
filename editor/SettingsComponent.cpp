#include "SettingsComponent.h"

SettingsComponent::SettingsComponent (korvel::CommonObjects* registry)
    : korvel::Panel (registry, false)
{
}

SettingsComponent::~SettingsComponent() = default;
