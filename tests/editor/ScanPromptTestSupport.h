#pragma once

#include "EditorTestSupport.h"

#include <CustomPluginScanner.h>
#include <KorvelPluginListComponent.h>
#include <PluginListScanner.h>
#include <PluginManagerPage.h>
#include <ScanWarning.h>

namespace scanprompttest
{
inline ScanWarning* promptIn (MidiHostPluginAudioProcessorEditor& editor)
{
    for (auto& queued : editor.pageOverlay.queue)
        if (auto* prompt = dynamic_cast<ScanWarning*> (queued.component.get()))
            return prompt;
    return nullptr;
}

inline KorvelPluginListComponent* managePluginsIn (MidiHostPluginAudioProcessorEditor& editor)
{
    for (auto& queued : editor.pageOverlay.queue)
        if (queued.title == "Manage Plugins")
            return dynamic_cast<KorvelPluginListComponent*> (queued.component.get());
    return nullptr;
}

inline bool boxShown (MidiHostPluginAudioProcessorEditor& editor)
{
    return editor.flash.okCancelComponent.isVisible();
}

/** Writes the crash list as the class library's directory scanner does: UTF-16 with a byte-order mark, CR LF. */
inline void writeCrashList (const juce::String& text)
{
    const auto file = KorvelPluginListComponent::getCrashListFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, true, true);
}

/** Scans of a page go through the scanner built in this tree, with the given time limit per file. */
inline void useBuiltScanner (KorvelPluginListComponent& page, int timeLimitMs)
{
    page.createCustomScanner = [timeLimitMs]
    {
        auto scanner = std::make_unique<CustomPluginScanner> (juce::File (QG_SCANNER_EXECUTABLE));
        scanner->setTimeLimitPerFile (timeLimitMs);
        return scanner;
    };
}
} // namespace scanprompttest
