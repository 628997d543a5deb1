#pragma once

#include <korvel_juce_gui/korvel_juce_gui.h>

/** The Settings page. */
class SettingsComponent : public korvel::Panel
{
public:
    explicit SettingsComponent (korvel::CommonObjects* registry);
    ~SettingsComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};
