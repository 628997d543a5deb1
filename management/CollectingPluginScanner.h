#pragma once

#include "CustomPluginScanner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <mutex>

/** The custom scanner of a scan's own known-plug-in list: hands every file to the scanner process and keeps what
    it learns (the types found, the files the list blacklists) until the message thread takes it over into the
    shared list. Called on the scanning thread; takeResults() on any other. */
class CollectingPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    struct Results
    {
        juce::Array<juce::PluginDescription> types;
        juce::StringArray blacklisted;

        bool isEmpty() const noexcept { return types.isEmpty() && blacklisted.isEmpty(); }
    };

    explicit CollectingPluginScanner (std::unique_ptr<CustomPluginScanner> scanner);
    ~CollectingPluginScanner() override;

    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;

    void scanFinished() override;

    /** Everything learnt since the last call. */
    Results takeResults();

    CustomPluginScanner& getScanner() noexcept { return *scanner; }

private:
    const std::unique_ptr<CustomPluginScanner> scanner;
    std::mutex lock;
    Results pending;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollectingPluginScanner)
};
