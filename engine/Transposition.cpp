#include "Transposition.h"
#include <utility>

Transposition::Transposition() noexcept
{
    noteTransposition.fill (noTransposition);
    keyTransposition.fill (noTransposition);
}

void Transposition::takeForBlock (int semitones) noexcept
{
    // The block plays the transposition it takes, after the flush that ended the notes as they went out.
    if (std::exchange (blockTranspositionsPlayed, true))
        numBlockTranspositions = 0; // a block played without the filters
    if (numBlockTranspositions > 0 && blockTranspositions[(size_t) numBlockTranspositions - 1].semitones != semitones)
        numBlockTranspositions = 0;
    pendingTransposition = semitones;
    blockStartTransposition = numBlockTranspositions > 0 ? transpositionBeforeBlockChanges : semitones;
    transposition = blockStartTransposition;
    transpositionsTaken = 0;
    passedOnChangeSample = 0;
}

void Transposition::layoutMoved (int position, int rank, int from, int to) noexcept
{
    if (std::exchange (blockTranspositionsPlayed, false))
        numBlockTranspositions = 0;
    if (numBlockTranspositions == 0)
        transpositionBeforeBlockChanges = from;

    // The filters hand them over in the block's order. Several on one sample are one change, where the first came, and
    // none where they end where they started; in a block larger than the chain reserves room for, the last one takes
    // any more, a little early.
    position = juce::jmax (0, position);
    if (numBlockTranspositions > 0 && blockTranspositions[(size_t) numBlockTranspositions - 1].position >= position)
    {
        const int before = numBlockTranspositions > 1 ? blockTranspositions[(size_t) numBlockTranspositions - 2].semitones
                                                      : transpositionBeforeBlockChanges;
        if (to == before)
            --numBlockTranspositions;
        else
            blockTranspositions[(size_t) numBlockTranspositions - 1].semitones = to;
    }
    else if (numBlockTranspositions == (int) blockTranspositions.size())
        blockTranspositions[(size_t) numBlockTranspositions - 1].semitones = to;
    else
        blockTranspositions[(size_t) numBlockTranspositions++] = { position, juce::jmax (0, rank), to };
}

void Transposition::messageTaken (int position, int rank) noexcept
{
    // Only the changes of the block the filters are on; one at most per sample.
    for (int i = numBlockTranspositions; ! blockTranspositionsPlayed && --i >= 0;)
    {
        auto& change = blockTranspositions[(size_t) i];
        if (change.position < position)
            break;
        if (change.position == position && change.rank > rank)
            --change.rank;
    }
}

bool Transposition::filtersStartBlock() noexcept
{
    const bool handedOverUnplayed = ! std::exchange (blockTranspositionsPlayed, false) && numBlockTranspositions > 0;
    numBlockTranspositions = 0;
    return handedOverUnplayed;
}

int Transposition::at (int position) const noexcept
{
    int t = blockStartTransposition;
    for (int i = 0; blockTranspositionsPlayed && i < numBlockTranspositions; ++i)
        if (blockTranspositions[(size_t) i].position <= position)
            t = blockTranspositions[(size_t) i].semitones;
    return t;
}

void Transposition::endSoundingNotes (quellgrade::MidiBufferWriter& out) noexcept
{
    // The record holds exactly the notes that went out and have had no note-off since, each as it left.
    notesSounding.fill (0);
    for (size_t key = 0; key < noteTransposition.size(); ++key)
    {
        const auto shift = noteTransposition[key];
        noteTransposition[key] = noTransposition;
        const int note = (int) (key % 128) + shift;
        if (shift != noTransposition && note >= 0 && note <= 127)
            out.add3 ((juce::uint8) (0x80 + key / 128), (juce::uint8) note, engineMessages::noteOffVelocity, 0);
    }
}

// Mono passes All Sound Off, All Notes Off and the mode messages as played: they end the channel's notes, whose keys'
// later note-offs end nothing. Moved as those notes went out, under another transposition since, such a note-off would
// land on the note another key sounds there now.
void Transposition::notesEndedOn (int channel) noexcept
{
    const auto first = (size_t) (channel - 1) * 128;
    for (size_t key = first; key < first + 128; ++key)
    {
        const auto shift = noteTransposition[key];
        noteTransposition[key] = noTransposition;
        const int note = (int) (key - first) + shift;
        if (shift != noTransposition && note >= 0 && note <= 127)
            --notesSounding[first + (size_t) note];
    }
}
