#pragma once

#include <KorvelPluginListComponent.h>

/** The plug-in list page on the application's processor, as the Settings page's "Manage Plugins", the scan
    prompt and the crash-list box build it. The processor is found in the registry. */
namespace PluginManagerPage
{
constexpr const char* title = "Manage Plugins";

/** A page on the processor's formats, known-plug-in list, crash list and settings; null without a processor. */
std::unique_ptr<KorvelPluginListComponent> create (korvel::CommonObjects* registry, bool allowAsync);

/** Opens the page "Manage Plugins" at the back of the overlay's queue (dismissable, title shown, sized by the
    overlay) with the given look-and-feel. Nothing happens while such a page is already queued, or without a
    processor or an overlay; false then. */
bool open (korvel::CommonObjects* registry, juce::LookAndFeel& lookAndFeel);
} // namespace PluginManagerPage
