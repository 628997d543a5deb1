/*
 * Supplies the setup guide's three rows, each a caption with an embedded picture's data and size,
 * and passes them to HelpGuide together with false.
 */
#include "PluginGuide.h"

#include <HelpPictures.h>

// The row order here is the order in which HelpGuide receives them.
std::array<HelpGuide::Row, 3> PluginGuide::rows()
{
    return { {
        { "The QuellGrade comes in two editions to allow for maximum compatibility, the 'QuellGrade' application and "
          "the 'QuellGrade Filter' plugin (LV2 and VST3)",
          HelpPictures::setup_main_png, HelpPictures::setup_main_pngSize },
        { "The QuellGrade application is able to host and retune your desired Synth or Sampler (VST3 or LV2), it "
          "filters the Midi input to your synth",
          HelpPictures::setup_logic_png, HelpPictures::setup_logic_pngSize },
        { "In DAWs that support MIDI effect plugins, such as Ardour or REAPER, it is convenient to use the "
          "'QuellGrade Filter' plugin, This can be inserted onto your track before the instrument and will send "
          "retuned midi output to your synth",
          HelpPictures::setup_reaper_png, HelpPictures::setup_reaper_pngSize },
    } };
}

// rows() runs in the base initialiser and builds a fresh array for this call.
PluginGuide::PluginGuide (korvel::CommonObjects* registry)
    : HelpGuide (registry, rows(), false)
{
}
