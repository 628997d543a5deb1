#pragma once

#include <korvel_juce_gui/korvel_juce_gui.h>

/** The Explorer page. */
class ExplorerComponent : public korvel::Panel
{
public:
    explicit ExplorerComponent (korvel::CommonObjects* registry);
    ~ExplorerComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExplorerComponent)
};
