#include "HelpComponent.h"

HelpComponent::HelpComponent (korvel::CommonObjects* registry)
    : korvel::Panel (registry, false)
{
}

HelpComponent::~HelpComponent() = default;
