#include "BlockBends.h"
#include <algorithm>

BlockBends::BlockBends (int size, std::array<int, 16>& wheels)
    : capacity ((size_t) juce::jmax (0, size)), channelWheels (wheels)
{
    bends.reserve (capacity);
    sent.fill (8192); // every channel of the instrument starts centred
    writtenAt.fill (-1);
}

void BlockBends::clear() noexcept
{
    bends.clear();
    writtenAt.fill (-1);
    dropped.reset();
    next = 0;
    inOrder = true;
    sweptPosition = -1;
    sweptRank = 0;
}

void BlockBends::putInOrder() noexcept
{
    // Sorted once, when the writing begins: bends decided at a block's end for notes that started early in it (MPE
    // slots) come far behind their places, and moving each into place as it came took time by the square of their
    // number. Those of one place stay in the order they came.
    if (! inOrder)
        std::sort (bends.begin(), bends.end(), [] (const Bend& a, const Bend& b)
        {
            return goesBefore (a, b) || (! goesBefore (b, a) && a.added < b.added);
        });
    inOrder = true;
}

void BlockBends::writeRest (quellgrade::MidiBufferWriter& out)
{
    putInOrder();
    // Walked by pointer: the output's bytes could be anything to the compiler, which would read the vector's bounds
    // again after each bend.
    for (auto* bend = bends.data() + next, * end = bends.data() + bends.size(); bend != end; ++bend)
        write (out, *bend);
    next = bends.size();

    // A bend there was no room for leaves its channel's wheel unknown, so a later block sends it.
    if (dropped.any())
        for (size_t index = 0; index < sent.size(); ++index)
            if (dropped[index])
                sent[index] = -1;
}
