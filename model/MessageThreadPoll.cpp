#include "MessageThreadPoll.h"
#include <algorithm>
#include <utility>
#include <vector>

namespace korvel
{
// Lives until the class library shuts down, on the message thread: deleting it from another thread while its
// timer runs a collection would pull it from under that collection.
struct MessageThreadPoll::Client::Hub : private juce::Timer,
                                       private juce::DeletedAtShutdown
{
    ~Hub() override
    {
        stopTimer();
        clearSingletonInstance();
    }

    void add (Client& client)
    {
        const juce::ScopedLock lock (clientsLock);
        clients.push_back (&client);
        if (! isTimerRunning())
            startTimer (idleIntervalMs);
    }

    void remove (Client& client)
    {
        const juce::ScopedLock lock (clientsLock);
        const auto found = std::find (clients.begin(), clients.end(), &client);
        if (found == clients.end())
            return;

        // Inside a collection the list is being walked by index: the place is emptied and tidied afterwards.
        if (walking > 0)
            *found = nullptr;
        else
            clients.erase (found);

        if (std::all_of (clients.begin(), clients.end(), [] (Client* c) { return c == nullptr; }))
            stopTimer();
    }

    void timerCallback() override
    {
        if (held == 0)
            collect();
    }

    void collect()
    {
        bool found = false;
        {
            const juce::ScopedLock lock (clientsLock);
            ++walking;
            // By index: a collection may register new clients, which are collected in the same walk.
            for (size_t i = 0; i < clients.size(); ++i)
                if (auto* client = clients[i])
                    found = client->collect() || found;
            if (--walking == 0)
                clients.erase (std::remove (clients.begin(), clients.end(), nullptr), clients.end());
        }

        const auto now = juce::Time::getMillisecondCounter();
        if (found)
            lastFound = now;
        const int wanted = now - lastFound < (juce::uint32) staysBusyMs ? busyIntervalMs : idleIntervalMs;
        if (getTimerInterval() != wanted)
            startTimer (wanted);
    }

    juce::CriticalSection clientsLock;
    std::vector<Client*> clients;
    int walking = 0;
    juce::uint32 lastFound = 0;
    int held = 0; // message thread: the ScopedHolds alive

    JUCE_DECLARE_SINGLETON (Hub, false)
};

JUCE_IMPLEMENT_SINGLETON (MessageThreadPoll::Client::Hub)

void MessageThreadPoll::collectNow()
{
    if (auto* hub = Client::Hub::getInstanceWithoutCreating())
        hub->collect();
}

MessageThreadPoll::ScopedHold::ScopedHold()
{
    ++Client::Hub::getInstance()->held;
}

MessageThreadPoll::ScopedHold::~ScopedHold()
{
    if (auto* hub = Client::Hub::getInstanceWithoutCreating())
        --hub->held;
}

MessageThreadPoll::Client::Client (std::function<bool()> collectFunction)
    : collect (std::move (collectFunction))
{
    Hub::getInstance()->add (*this);
    registered = true;
}

MessageThreadPoll::Client::~Client()
{
    stop();
}

void MessageThreadPoll::Client::stop()
{
    if (! std::exchange (registered, false))
        return;
    if (auto* hub = Hub::getInstanceWithoutCreating())
        hub->remove (*this);
}
} // namespace korvel
