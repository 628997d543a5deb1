#pragma once

#include "ExplorerListBoxModel.h"

#include <ScaleWithListener.h>

/** The Explorer page: every built-in and user scale with its preview; a click applies the scale, "Delete"
    removes a user scale. The highlighted row follows the current scale's name. */
class ExplorerComponent : public korvel::Panel
{
public:
    explicit ExplorerComponent (korvel::CommonObjects* registry);
    ~ExplorerComponent() override;

    void paint (juce::Graphics& g) override { korvel::Panel::paint (g); }
    void resized() override;
    void visibilityChanged() override;

    ExplorerListBoxModel list;
    korvel::ScaleWithListener liveScale;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ExplorerComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExplorerComponent)
};
