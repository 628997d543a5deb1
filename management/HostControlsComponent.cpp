#include "HostControlsComponent.h"

HostControlsComponent::HostControlsComponent (korvel::CommonObjects* registry)
    : korvel::BaseComponent (registry)
{
}

HostControlsComponent::~HostControlsComponent() = default;
