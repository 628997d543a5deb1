#pragma once

#include <juce_core/juce_core.h>
#include <cstdlib>
#include <vector>

namespace testsupport
{
/** The random source a random passage plays from. Nearby seeds start juce::Random alike: mixed, they start apart. */
inline juce::Random mixedRandom (int seed)
{
    auto mixed = (juce::uint64) seed * 0x9e3779b97f4a7c15ull;
    mixed = (mixed ^ (mixed >> 31)) * 0xbf58476d1ce4e5b9ull;
    return juce::Random ((juce::int64) (mixed ^ (mixed >> 29)));
}

/** The seeds a random test plays: the committed ones and 1..rangeEnd, or the range `variable` names in the
    environment (first-last, or one seed) alone. */
inline std::vector<int> seedsToPlay (const char* variable, std::vector<int> committed, int rangeEnd)
{
    if (const auto* range = std::getenv (variable))
    {
        // Read as bytes: the environment is not known to be UTF-8.
        char* end = nullptr;
        const auto first = std::strtol (range, &end, 10);
        const auto last = *end == '-' ? std::strtol (end + 1, nullptr, 10) : first;
        std::vector<int> seeds;
        for (auto seed = first; seed <= last; ++seed)
            seeds.push_back ((int) seed);
        return seeds;
    }
    for (int seed = 1; seed <= rangeEnd; ++seed)
        committed.push_back (seed);
    return committed;
}
} // namespace testsupport
