#pragma once

#include "HelpGuide.h"

/** The Help page's second guide: the application and the MIDI-effect plug-in, and where each fits. */
class PluginGuide : public HelpGuide
{
public:
    explicit PluginGuide (korvel::CommonObjects* registry);

    void resized() override { layOutRows (false); }

    /** Built when asked for: the embedded pictures' pointers are set up at start-up in another unit. */
    static std::array<Row, 3> rows();
};
