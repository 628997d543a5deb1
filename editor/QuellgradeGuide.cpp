/*
 * Gives the tuning guide three captioned pictures and passes them to HelpGuide with true, where
 * the plug-in guide passes false.
 */
#include "QuellgradeGuide.h"

#include <HelpPictures.h>

// Each row is a caption, picture data and picture size, in the order handed to the guide.
std::array<HelpGuide::Row, 3> QuellgradeGuide::rows()
{
    return { {
        { "Tuning for each key can be set with the Dial above and below each key",
          HelpPictures::setup_dial_png, HelpPictures::setup_dial_pngSize },
        { "Clicking on a key will toggle the selected tuning value on and off",
          HelpPictures::setup_enabled_key_png, HelpPictures::setup_enabled_key_pngSize },
        { "There are two midi output modes, 'Mono' will send pitch wheel messages to your synth while 'MPE' will create "
          "MPE messages to any synth that supports it, allowing for the individual detune of notes",
          HelpPictures::setup_mono_mpe_png, HelpPictures::setup_mono_mpe_pngSize },
    } };
}

QuellgradeGuide::QuellgradeGuide (korvel::CommonObjects* registry)
    : HelpGuide (registry, rows(), true)
{
}
