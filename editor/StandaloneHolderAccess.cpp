/*
 * Keeps the installed finder in a function-local static. A missing finder and a holder without a
 * device manager both count as no holder.
 */
#include "StandaloneHolderAccess.h"

std::function<std::optional<StandaloneHolderView>()>& standaloneHolderFinder()
{
    static std::function<std::optional<StandaloneHolderView>()> finder;
    return finder;
}

std::optional<StandaloneHolderView> findStandaloneHolder()
{
    auto& finder = standaloneHolderFinder();
    if (! finder)
        return std::nullopt;
    auto holder = finder();
    if (holder.has_value() && holder->deviceManager == nullptr)
        return std::nullopt;
    return holder;
}
