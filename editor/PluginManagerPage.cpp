/*
 * Finds the host processor in the registry and builds a plug-in list page on its format manager,
 * known list, crash-list file and user settings. open() adds such a page to the overlay's queue
 * unless one with the same title is already queued.
 */
#include "PluginManagerPage.h"

#include <MidiHostPluginAudioProcessor.h>

namespace PluginManagerPage
{
std::unique_ptr<KorvelPluginListComponent> create (korvel::CommonObjects* registry, bool allowAsync)
{
    // Either missing piece gives null, which open() reports as false.
    auto* processor = registry != nullptr ? registry->getObjectOfType<MidiHostPluginAudioProcessor>() : nullptr;
    if (processor == nullptr)
        return nullptr;

    return std::make_unique<KorvelPluginListComponent> (processor->formatManager, processor->knownPluginList,
                                                        KorvelPluginListComponent::getCrashListFile(), processor->getUserSettings(),
                                                        registry, allowAsync);
}

bool open (korvel::CommonObjects* registry, juce::LookAndFeel& lookAndFeel)
{
    auto* overlay = registry != nullptr ? registry->getObject<korvel::PageOverlayComponent> ("PageOverlay") : nullptr;
    if (overlay == nullptr)
        return false;

    // Duplicates are found by title alone.
    for (auto& queued : overlay->queue)
        if (queued.title == title)
            return false;

    std::shared_ptr<KorvelPluginListComponent> page = create (registry, true);
    if (page == nullptr)
        return false;

    page->setLookAndFeel (&lookAndFeel);
    overlay->showOverlay (page, title, {}, true, true, korvel::PageOverlayComponent::queued, {});
    return true;
}
} // namespace PluginManagerPage
