#pragma once

#include "ExplorerComponent.h"
#include "HelpComponent.h"
#include "ScaleComponent.h"
#include "SettingsComponent.h"

/** The application's four pages, stacked at the same bounds; the editor's tabs decide which one shows. Hidden
    pages stay alive and keep following the parameter tree, so a page is current the moment it is shown. */
class PagesComponent : public juce::Component
{
public:
    explicit PagesComponent (korvel::CommonObjects* registry);
    ~PagesComponent() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    ScaleComponent scalePage;
    ExplorerComponent explorerPage;
    SettingsComponent settingsPage;
    HelpComponent helpPage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PagesComponent)
};
