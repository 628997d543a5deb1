/*
 * Supplies the three texts and embedded pictures of the host-setup guide to the shared HelpGuide
 * layout.
 */
#include "HostSetupGuide.h"

#include <HelpPictures.h>

std::array<HelpGuide::Row, 3> HostSetupGuide::rows()
{
    return { {
        { "You will need to run the Plugin Manager in the QuellGrade application before you can run plugins through "
          "the host",
          HelpPictures::appstore_png, HelpPictures::appstore_pngSize },
        { "Once the scan is complete you will be able to host VST3 and LV2 plugins from within the QuellGrade",
          HelpPictures::setup_scan_image_png, HelpPictures::setup_scan_image_pngSize },
        { "Remember to set the pitch wheel range to match in your instrument plugin and in the QuellGrade settings to "
          "ensure an accurate tuning",
          HelpPictures::setup_pitch_range_png, HelpPictures::setup_pitch_range_pngSize },
    } };
}

// False lets the labels squeeze long text horizontally to fit its width.
HostSetupGuide::HostSetupGuide (korvel::CommonObjects* registry)
    : HelpGuide (registry, rows(), false)
{
}
