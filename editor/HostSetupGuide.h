#pragma once

#include "HelpGuide.h"

/** The Help page's third guide: the plug-in scan and the pitch-bend range; its pictures are on the left. */
class HostSetupGuide : public HelpGuide
{
public:
    explicit HostSetupGuide (korvel::CommonObjects* registry);

    void resized() override { layOutRows (true); }

    /** Built when asked for: the embedded pictures' pointers are set up at start-up in another unit. */
    static std::array<Row, 3> rows();
};
