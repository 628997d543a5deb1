#pragma once

#include <juce_core/juce_core.h>
#include <functional>

namespace quellgrade
{
/** Opens a file with the desktop's default application. `xdg-open` is started with an argument vector, never
    through a shell, so no character of the path is ever read as shell code. The child is reaped on the message
    thread, where onResult learns whether it could be started and ended well. Call on the message thread. */
void openWithDesktop (const juce::File& file, std::function<void (bool opened)> onResult);
} // namespace quellgrade
