#include "MessageThreadPoll.h"
#include "MessagePump.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

// Plug-in instances come and go on a host's threads while the message thread polls: a registration ends only once
// a collection under way is over, and after that nothing collects what it registered.
TEST (MessageThreadPoll, RegistrationsOnOtherThreadsEndCleanlyWhilePolling)
{
    std::atomic<bool> done { false };
    std::atomic<int> collectedAfterStop { 0 }, collections { 0 };

    std::thread host ([&]
    {
        for (int round = 0; round < 60; ++round)
        {
            auto alive = std::make_shared<std::atomic<bool>> (true);
            {
                korvel::MessageThreadPoll::Client client ([alive, &collectedAfterStop, &collections]
                {
                    if (! alive->load())
                        ++collectedAfterStop;
                    ++collections;
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                    return false;
                });
                std::this_thread::sleep_for (std::chrono::milliseconds (5 + round % 11));
                client.stop();
                alive->store (false);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }
        done = true;
    });

    // A client of the message thread's own, for the whole run.
    std::atomic<int> ownCollections { 0 };
    korvel::MessageThreadPoll::Client own ([&] { ++ownCollections; return false; });

    while (! done)
        testsupport::pumpPosted (5);
    host.join();

    EXPECT_EQ (collectedAfterStop.load(), 0);
    EXPECT_GT (collections.load(), 0);
    EXPECT_GT (ownCollections.load(), 0);
}
