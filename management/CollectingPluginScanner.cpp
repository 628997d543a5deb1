/*
 * Passes each file to the wrapped scanner and afterwards, under the mutex, copies the types that
 * call added and any file it gave up on into a pending set. takeResults() swaps that set for an
 * empty one, so each result is handed over once. The scan itself runs outside the lock, so a taker
 * never waits on a file being scanned.
 */
#include "CollectingPluginScanner.h"

CollectingPluginScanner::CollectingPluginScanner (std::unique_ptr<CustomPluginScanner> s)
    : scanner (std::move (s))
{
    jassert (scanner != nullptr);
}

CollectingPluginScanner::~CollectingPluginScanner() = default;

bool CollectingPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                                  juce::OwnedArray<juce::PluginDescription>& result,
                                                  const juce::String& fileOrIdentifier)
{
    // The array may already hold entries, so only those at index before and beyond are collected.
    const int before = result.size();
    const bool answered = scanner->findPluginTypesFor (format, result, fileOrIdentifier);

    const std::lock_guard<std::mutex> guard (lock);

    for (int i = before; i < result.size(); ++i)
        if (auto* type = result[i])
            pending.types.add (*type);

    // The list blacklists the file when the scanner gives up on it; the shared list must do the same.
    if (! answered)
        pending.blacklisted.addIfNotAlreadyThere (fileOrIdentifier);

    return answered;
}

void CollectingPluginScanner::scanFinished()
{
    scanner->scanFinished();
}

CollectingPluginScanner::Results CollectingPluginScanner::takeResults()
{
    const std::lock_guard<std::mutex> guard (lock);
    return std::exchange (pending, {});
}
