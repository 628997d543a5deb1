#pragma once

#include <korvel_juce_gui/korvel_juce_gui.h>

/** The save-scale page shown in the overlay: a name, and "Save Scale", which appends the current scale to the
    user's scales under that name. */
class FileSaveNameSelection : public juce::Component
{
public:
    explicit FileSaveNameSelection (korvel::CommonObjects* registry);
    ~FileSaveNameSelection() override = default;

    void resized() override;

    /** Queues a new page in the registry's overlay; nothing happens without an overlay. */
    static void open (korvel::CommonObjects* registry);

    /** The save button's action: checks the name, then saves on the next message-loop turn. */
    void saveClicked();

    korvel::Label titleLabel;
    korvel::Label nameBox;
    korvel::TextButton saveButton;
    korvel::CommonObjects* registry = nullptr;

private:
    void save (const juce::String& name);
    void flash (const juce::String& text, int seconds) const;

    bool saving = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FileSaveNameSelection)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileSaveNameSelection)
};
