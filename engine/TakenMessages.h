#pragma once

#include <climits>

/**
    Told of each message a filter of the chain takes out of a block after the hardware layout read it: the layout's
    changes count their place among the messages of their sample, and only those the engine plays count. Audio
    thread only.
*/
class TakenMessages
{
public:
    virtual ~TakenMessages() = default;

    /** A message on the sample `position` was taken out, where `rank` of the messages kept on that sample came
        ahead of it. */
    virtual void messageTaken (int position, int rank) noexcept = 0;
};

/** What a filter keeps on each sample as it goes through a block in order, telling `listener` (if any) of each
    message it takes. Holds only its count; lives for one pass. */
class TakenCounter
{
public:
    explicit TakenCounter (TakenMessages* listenerToTell) noexcept : listener (listenerToTell) {}

    void kept (int position) noexcept
    {
        reach (position);
        ++keptHere;
    }

    void taken (int position) noexcept
    {
        reach (position);
        if (listener != nullptr)
            listener->messageTaken (position, keptHere);
    }

private:
    void reach (int position) noexcept
    {
        if (position != current)
        {
            current = position;
            keptHere = 0;
        }
    }

    TakenMessages* listener;
    int current = INT_MIN;
    int keptHere = 0;
};
