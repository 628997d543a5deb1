#include "ExplorerComponent.h"

ExplorerComponent::ExplorerComponent (korvel::CommonObjects* registry)
    : korvel::Panel (registry, false)
{
}

ExplorerComponent::~ExplorerComponent() = default;
