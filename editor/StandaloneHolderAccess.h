#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <optional>

/** What the device page takes from the standalone wrapper's running holder. */
struct StandaloneHolderView
{
    juce::AudioDeviceManager* deviceManager = nullptr;
    juce::AudioProcessor* processor = nullptr;
    /** The holder's preferred channel configurations (inputs, outputs), in its order. */
    juce::Array<std::pair<int, int>> channelConfigurations;
};

/** Finds the running holder, if there is one. The wrapper's header can only be compiled in the application's
    own target (its inline functions depend on that target's build flags, and two different definitions of them
    must never meet in one program), so the application installs the finder at start-up and this library only
    calls it. Without a finder, or outside the standalone application, there is no holder. */
std::function<std::optional<StandaloneHolderView>()>& standaloneHolderFinder();

/** The holder through the installed finder, or nothing. */
std::optional<StandaloneHolderView> findStandaloneHolder();
