#pragma once

#include "OutputRoom.h"
#include <juce_audio_processors/juce_audio_processors.h>

/**
    The room the class library's hosts give a block's MIDI on its way into a hosted instrument; what does not fit is
    lost at the block's end, where its note-offs are.

    LV2: the host writes the block into every input atom port of the instrument, a sequence of 8,192 bytes, or of the
    size the port asks for (rsz:minimumSize) where that is larger. The sequence's header takes 16 bytes of it, and a
    port that takes the transport's position (time:Position) is given that first, 216 bytes where the play head tells
    all of it. The host counts no events. Ahead of the MIDI it also writes what the instrument's own editor sent, and
    the parameters a host changed through a port designated as the instrument's control port (72 bytes each): those
    come a few at a time, with the user's hand on a control, and the room leaves none for them.

    VST3: 2,048 events, whatever their bytes. Any other format: the room both plug-in formats are sure to carry.
*/
struct InstrumentPortRoom
{
    /** Message thread: the room of the instrument the description names. An LV2 instrument is looked up where the
        class library's host looks for it (or in lv2Folders, a search path, where that is given); one not found
        there is given the least room any LV2 port of the host has. */
    static OutputRoom::Room of (const juce::PluginDescription& instrument, const juce::String& lv2Folders = {});

    static constexpr int lv2SequenceBytes = 8192, lv2SequenceHeaderBytes = 16, lv2PositionBytes = 216;
};
