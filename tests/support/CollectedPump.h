#pragma once

#include "MessagePump.h"
#include "MessageThreadPoll.h"

namespace testsupport
{
/** What other threads left for the message thread, collected at once as its next poll would, then every call
    posted so far run: for a test that wrote from another thread and looks at the tree right after. */
inline void pumpCollected (int ms = 30)
{
    korvel::MessageThreadPoll::collectNow();
    pumpPosted (ms);
}
} // namespace testsupport
