#pragma once

#include <korvel_juce_gui/korvel_juce_gui.h>

/** The bar under the pages: the hosted instrument, its window, presets and the output gain. */
class HostControlsComponent : public korvel::BaseComponent
{
public:
    explicit HostControlsComponent (korvel::CommonObjects* registry);
    ~HostControlsComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostControlsComponent)
};
