#pragma once

#include <korvel_juce_gui/korvel_juce_gui.h>

/** The Help page. */
class HelpComponent : public korvel::Panel
{
public:
    explicit HelpComponent (korvel::CommonObjects* registry);
    ~HelpComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpComponent)
};
