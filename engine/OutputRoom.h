#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <limits>
#include <vector>

namespace quellgrade
{
struct MidiEventView;
}

/**
    The room a block's MIDI has on its way to the instrument, and a block kept within it. A host carries a plug-in's
    output in a buffer of fixed size and loses what does not fit at its end, which is where a block's note-offs are:
    notes would be left sounding. A block that outgrows the room loses values that a later one of the same kind on
    the same channel overrides; no other message is ever left out.

    The rule: a pitch bend, a channel pressure or a controller value is left out where a later one of the same kind
    (for a controller, the same number) on the same channel follows in the same stretch of the block. A stretch of a
    channel ends at every other message on it (a note-on or note-off above all; a program change; a channel-mode
    message, 120..127; a parameter number or its data, 6, 38 and 96..101, which mean something only in their order)
    and at every system message: a note starts, and ends, with the very values its channel would have given it. The
    stretches are cut into windows of positions, as fine as the room allows, so that a wheel or a controller moving
    through the block keeps as much of its course as fits. A pedal (64..69) going down (64 and above) or up is never
    left out: a note let go ends, or rings on, exactly where it would; only the pedal's values between its moves may
    go. The last value of every kind on every channel stays, so the instrument holds after the block what it would
    have held.

    Where that is not enough (notes close together on a channel, each with its own bend, as a glissando over every
    channel taken over in turn), the values run on across the notes, in windows again as fine as the room allows: a
    note may start with its window's last bend rather than its own, and sound right from the window's end. The notes
    and their ends stay as they are, and so does everything that ended a stretch but the notes. A block whose notes
    and such messages alone outgrow the room is sent as short as the rule makes it.

    Storage is reserved at construction: keeping a block within the room never allocates.
*/
class OutputRoom
{
public:
    /** The room, in the bytes JUCE's LV2 wrapper writes a block's MIDI in: each event takes its time and atom header
        (16 bytes) and its bytes padded to 8. The edition's LV2 bundle asks hosts for an output port of 9,992 bytes;
        the wrapper takes the port's body size for its whole size (8 bytes less), opens the sequence (16) and may
        tell of a state change (24) before the MIDI. It also sends the parameters the editor changed since the last
        block ahead of the MIDI (72 bytes each), which the port's size is made to hold beside 8 KB: a block that
        outgrows 8 KB of MIDI while the editor changes parameters can still lose its end. The VST3 wrapper carries
        2,048 events, far more than this room holds. */
    static constexpr int pluginFormatsBytes = 9992 - 8 - 16 - 24;
    static constexpr int unlimited = std::numeric_limits<int>::max();

    /** The bytes one event of that many MIDI bytes takes of the room. */
    static constexpr int bytesTaken (int midiBytes) noexcept { return 16 + ((midiBytes + 7) & ~7); }

    /** mostBlockBytes: the largest block (as a MidiBuffer's bytes) storage is reserved for; the events of a larger
        block beyond that are all kept. */
    OutputRoom (int roomBytes, int mostBlockBytes);

    /** Audio thread: leaves the block as it is where it fits, else thins it by the rule above. True where it left
        anything out. */
    bool keepWithin (juce::MidiBuffer& midi) noexcept;

    /** The room the block takes. */
    static int bytesTaken (const juce::MidiBuffer& midi) noexcept;

private:
    static constexpr int kindsPerChannel = 130; // the 128 controllers, the channel pressure, the wheel

    struct Latest
    {
        int index = -1;      // the event that holds the kind's latest value, -1 none yet in the pass
        int window = 0;
        int stretch = 0;
        int bytes = 0;
        bool mayGo = false;  // not a pedal's move
    };

    /** One pass marking what goes, with windows of 2^windowShift positions and values running on across notes or
        not: the room the rest takes. */
    int thin (const juce::MidiBuffer& midi, int windowShift, bool acrossNotes) noexcept;
    void endStretch (const quellgrade::MidiEventView& e, bool acrossNotes) noexcept;
    void writeKept (juce::MidiBuffer& midi) noexcept;

    int roomBytes;
    std::vector<bool> leftOut;
    std::array<Latest, 16 * kindsPerChannel> latest;
    std::array<int, 16> stretchOf {};
    std::array<signed char, 16 * 6> pedalDown {}; // per channel and pedal 64..69: 1 down, 0 up, -1 not known
    juce::MidiBuffer kept;
};
