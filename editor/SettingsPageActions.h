#pragma once

#include <functional>

/** What only the application adds to the Settings page. The plug-in edition passes none, and its page then has
    neither button. */
struct SettingsPageActions
{
    /** Opens the audio and MIDI device page; set only while the processor runs as the standalone application. */
    std::function<void()> openIOSettings;

    /** Opens the plug-in list page; asked again while that page is queued, it opens nothing more. */
    std::function<void()> managePlugins;
};
