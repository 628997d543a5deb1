#pragma once

#include <korvel_juce_gui/korvel_juce_gui.h>

/** The Settings page's mono options: which held note sounds again ("Low", "High", "Last") and "Forced Mono". */
class MidiOptions : public korvel::BaseComponent
{
public:
    explicit MidiOptions (korvel::CommonObjects* registry);
    ~MidiOptions() override;

    void resized() override;

    korvel::ButtonGroup monoTypeButtons;
    korvel::TextButton forcedMonoButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiOptions)
};
