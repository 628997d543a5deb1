/*
 * Supplies the application's Settings-page actions and opens the pages they lead to in the
 * overlay. Plug-in management is always offered. The I/O action is filled in only when the
 * registry's processor runs as the standalone wrapper, and otherwise stays empty. The I/O page is
 * built on the standalone holder's device manager, with channel counts taken from the holder's
 * configuration or the processor's buses.
 */
#include "HostSettingsActions.h"

#include "IOSettingsComponent.h"
#include "PluginManagerPage.h"
#include "StandaloneHolderAccess.h"

#include <MidiHostPluginAudioProcessor.h>

SettingsPageActions hostSettingsActions (korvel::CommonObjects* registry)
{
    SettingsPageActions actions;
    // The lambdas keep the registry pointer, so it must still be valid whenever an action runs.
    actions.managePlugins = [registry] { openPluginListPage (registry); };

    auto* processor = registry != nullptr ? registry->getObject<MidiHostPluginAudioProcessor> ("BaseProcessor") : nullptr;
    if (processor != nullptr && processor->wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        actions.openIOSettings = [registry] { openIOSettingsPage (registry); };

    return actions;
}

void openIOSettingsPage (korvel::CommonObjects* registry)
{
    const auto holder = findStandaloneHolder();
    auto* overlay = registry != nullptr ? registry->getObject<korvel::PageOverlayComponent> ("PageOverlay") : nullptr;
    if (! holder.has_value() || overlay == nullptr)
        return;

    // The channels the standalone wrapper would offer in its own audio settings dialog.
    int maxInputs = 0, maxOutputs = 0;
    if (! holder->channelConfigurations.isEmpty())
    {
        // The first configured channel pair sets the counts; negative entries become 0.
        maxInputs = juce::jmax (0, holder->channelConfigurations.getFirst().first);
        maxOutputs = juce::jmax (0, holder->channelConfigurations.getFirst().second);
    }

    bool producesMidi = false;
    if (auto* processor = holder->processor)
    {
        // The processor's main buses, where they exist, override those counts with the size of
        // their default layout.
        if (auto* bus = processor->getBus (true, 0))
            maxInputs = juce::jmax (0, bus->getDefaultLayout().size());
        if (auto* bus = processor->getBus (false, 0))
            maxOutputs = juce::jmax (0, bus->getDefaultLayout().size());
        // Tells the page whether the processor sends MIDI out.
        producesMidi = processor->producesMidi();
    }

    auto page = std::make_shared<IOSettingsComponent> (*holder->deviceManager, 0, maxInputs, 0, maxOutputs,
                                                       true, producesMidi, true, false);
    overlay->showOverlay (page, "I/O", {}, true, true, korvel::PageOverlayComponent::queued, {});
}

void openPluginListPage (korvel::CommonObjects* registry)
{
    // The Settings page draws with the default look-and-feel, which the processor made the kit's.
    PluginManagerPage::open (registry, juce::LookAndFeel::getDefaultLookAndFeel());
}
