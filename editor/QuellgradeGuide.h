#pragma once

#include "HelpGuide.h"

/** The Help page's first guide: tuning a key, switching keys on and off, the two MIDI output formats. */
class QuellgradeGuide : public HelpGuide
{
public:
    explicit QuellgradeGuide (korvel::CommonObjects* registry);

    void resized() override { layOutRows (false); }

    /** Built when asked for: the embedded pictures' pointers are set up at start-up in another unit. */
    static std::array<Row, 3> rows();
};
