#include "EngineHost.h"

// Without forced mono every key sounds as played; once forced mono is on, only the current note's release is passed
// on. Keys that were already sounding must not be left behind when the switch comes while they are held.
TEST (ForcedMonoSwitch, TurningForcedMonoOnWhileKeysAreHeldLeavesNoNoteSounding)
{
    EngineHost host;
    host.setOption (params::FORCED_MONO, false);
    host.run ({});

    std::set<std::pair<int, int>> sounding;
    auto follow = [&sounding] (const Events& out)
    {
        for (auto& e : out)
        {
            const int kind = e.bytes[0] & 0xf0;
            const std::pair key { e.bytes[0] & 0x0f, e.bytes[1] };
            if (kind == 0x90 && e.bytes[2] > 0)
                sounding.insert (key);
            else if (kind == 0x80 || kind == 0x90)
                sounding.erase (key);
        }
    };

    follow (host.run ({ on (2, 8, 127, 10), on (16, 52, 120, 20), on (1, 60, 100, 30) }));
    EXPECT_EQ (sounding.size(), 3u);

    host.setOption (params::FORCED_MONO, true);
    follow (host.run ({ off (2, 8, 71, 5), off (16, 52, 102, 40) }));
    follow (host.run ({ off (1, 60, 0, 5) }));

    EXPECT_TRUE (sounding.empty()) << sounding.size() << " notes left sounding";

    // And the single voice works from there as ever.
    EXPECT_EQ (host.run ({ on (1, 62, 90, 3) }), (Events { on (1, 62, 90, 3) }));
}
