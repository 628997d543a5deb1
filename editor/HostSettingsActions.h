#pragma once

#include "SettingsPageActions.h"

#include <korvel_juce_gui/korvel_juce_gui.h>

/** The application's part of the Settings page: "Open I/O Settings" (while the processor runs as the standalone
    application) and "Manage Plugins". */
SettingsPageActions hostSettingsActions (korvel::CommonObjects* registry);

/** Opens the audio and MIDI device page in the overlay, titled "I/O", for the running standalone holder; does
    nothing without a holder or an overlay. */
void openIOSettingsPage (korvel::CommonObjects* registry);

/** "Manage Plugins": the plug-in list page at the back of the overlay's queue; nothing while one is queued. */
void openPluginListPage (korvel::CommonObjects* registry);
