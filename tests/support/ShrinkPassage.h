#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <vector>

namespace testsupport
{
/** The kind of fault a random passage's verdict names ("block 4: <kind>: ..."): a shrunk passage must fail the
    same way. */
inline juce::String kindOfFault (const juce::String& verdict)
{
    return verdict.fromFirstOccurrenceOf (": ", false, false).upToFirstOccurrenceOf (":", false, false);
}

/** A failing passage (`blocks`, each with its input events `in`) cut to as few blocks and events as taking them away
    one at a time leaves failing the same way. `play` gives a passage's verdict (empty: it passed); each of
    `simplifications` takes one more thing away from a block (a switch, a recall), answering false where the block
    has none. */
template <typename Passage>
Passage shrinkPassage (const Passage& failing, std::function<juce::String (const Passage&)> play,
                       const std::vector<std::function<bool (typename Passage::Block&)>>& simplifications)
{
    const auto fault = kindOfFault (play (failing));
    auto fails = [&] (const Passage& p) { const auto v = play (p); return v.isNotEmpty() && kindOfFault (v) == fault; };
    auto best = failing;
    for (bool smaller = true; smaller;)
    {
        smaller = false;
        for (size_t b = best.blocks.size(); b-- > 0;)
        {
            auto fewer = best;
            fewer.blocks.erase (fewer.blocks.begin() + (std::ptrdiff_t) b);
            if (fails (fewer)) { best = fewer; smaller = true; continue; }
            for (const auto& simplify : simplifications)
            {
                auto simpler = best;
                if (simplify (simpler.blocks[b]) && fails (simpler)) { best = simpler; smaller = true; }
            }
            for (size_t e = best.blocks[b].in.size(); e-- > 0;)
            {
                auto fewerEvents = best;
                fewerEvents.blocks[b].in.erase (fewerEvents.blocks[b].in.begin() + (std::ptrdiff_t) e);
                if (fails (fewerEvents)) { best = fewerEvents; smaller = true; }
            }
        }
    }
    return best;
}
} // namespace testsupport
