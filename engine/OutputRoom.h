#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace quellgrade
{
struct MidiEventView;
}

/**
    The room a block's MIDI has on its way to the instrument, and a block kept within it. A host carries a plug-in's
    output in a buffer of fixed size (or a list of fixed length) and loses what does not fit at its end, which is
    where a block's note-offs are: notes would be left sounding. The room is counted in bytes, as an LV2 port holds
    them, and in events, as a VST3 event list does; a block must fit both.

    The rule: a pitch bend, a channel pressure or a controller value is left out where a later one of the same kind
    (for a controller, the same number) on the same channel follows in the same stretch of the block. A stretch of a
    channel ends at every other message on it (a note-on or note-off above all; a program change; a channel-mode
    message, 120..127; a parameter number or its data, 6, 38 and 96..101, which mean something only in their order)
    and at every system message: a note starts, and ends, with the very values its channel would have given it. The
    stretches are cut into windows of positions, as fine as the room allows, so that a wheel or a controller moving
    through the block keeps as much of its course as fits. A pedal (64..69) going down (64 and above) or up is never
    left out: a note let go ends, or rings on, exactly where it would; only the pedal's values between its moves may
    go. Bank select, portamento control and the high-resolution velocity prefix never give way below either: each
    serves the very message after it (the program change it selects, the next note-on), which it would miss in a later
    block (controllerMeanings::boundToNext). The last value of every kind on every channel stays, so the instrument
    holds after the block what it would have held.

    Where that is not enough (notes close together on a channel, each with its own bend, as a glissando over every
    channel taken over in turn), the values run on across the notes, in windows again as fine as the room allows: a
    note may start with its window's last bend rather than its own, and sound right from the window's end.

    Where even that is not enough (a chord whose every note carries its keyboard's many controllers to a channel of
    its own), values give way to every other message: no note-on or note-off, pedal move, program change, mode
    message or parameter number is ever left out for a value. The values nearest the block's end go first, and the
    wheels only once no other value is left: a note starting at a wrong pitch is the worst a musician can hear, a
    controller a moment late the least. A value that gives way and is its channel's last of its kind in the block is
    not lost but comes at the very start of the next block, ahead of that block's own messages and in the order it
    had: heard late, one block at most where the next has room, but heard, so the instrument comes to hold what the
    engine believes it holds (a channel left with another keyboard's value would keep it for every later note, since
    the engine sends a value only where it believes the channel lacks it). Values nearest the end give way first
    because, moved to the next block's start, they are heard the least late. One that a later value of its kind on
    its channel overrides in the block goes for good, as the rule above would have it, and so does one a later Reset
    All Controllers on its channel returns to its start: moved past the reset it would undo it, and the engine, which
    sends a channel's values as another keyboard's note takes it, then a reset or the values that note hears, would
    believe the channel holds what that note must not hear. Dropped there, it leaves the instrument holding what the
    engine believes it holds.

    Where the notes and such messages alone outgrow the room, the block goes out as far as the room holds, and the
    rest of it, in its order, comes at the very start of the next block with the values that gave way: heard a block
    late, but every note-off heard. A bank select goes on with its program change, and a portamento control or velocity
    prefix with its note-on, where the block's end would part them. Only a backlog beyond what is reserved for the
    next block (mostCarriedBytes) is sent past the room, its oldest first, where a host that gives more than the room
    still hears it.

    What a block carries was thinned as it formed and is not thinned again: the next block sends it first, as far as
    the room holds it, and keeps its own events within the room that leaves, or carries them whole behind the rest of
    the backlog. So a block costs what it brings, however long a host has sent more than the room holds.

    The room is set from any thread (the application sets its hosted instrument's as it loads one) and read by the
    audio thread without a lock. Storage is reserved at construction for the largest block the owner hands over, and
    for the backlog: keeping such a block within the room never allocates. Of a larger block, the events beyond that
    storage are all kept (carried, where the room is full), and no earlier value gives way to them; the buffers grow to
    hold it.
*/
class OutputRoom
{
public:
    /** The room, in the bytes JUCE's LV2 wrapper writes a block's MIDI in: each event takes its time and atom header
        (16 bytes) and its bytes padded to 8. The wrapper asks for event ports of 9,992 bytes (8 KB and 72 for each
        parameter); it takes the port's body size for its whole size (8 bytes less), opens the sequence (16) and may
        tell of a state change (24) before the MIDI. It also sends the parameters changed since the last block ahead
        of the MIDI (72 bytes each), for which the edition's bundle widens its output port by their room once more
        (FinishLv2Bundle.cmake): a block this full, beside every parameter changed, still fits. */
    static constexpr int pluginFormatsBytes = 9992 - 8 - 16 - 24;
    static constexpr int unlimited = std::numeric_limits<int>::max();

    /** The events the class library's VST3 code passes in one block, as plug-in and as host: "no more than 2048
        events are allowed at once". Its LV2 code counts no events, only bytes. */
    static constexpr int vst3Events = 2048;

    /** A room in bytes (as bytesTaken counts them) and in events. */
    struct Room
    {
        int bytes;
        int events;
    };

    /** The room both plug-in formats are sure to carry, and each format's own: the edition loaded as one format keeps
        within that format's room alone, so a VST3 host hears a block an LV2 port could not hold whole. */
    static constexpr Room pluginFormats { pluginFormatsBytes, vst3Events };
    static constexpr Room lv2 { pluginFormatsBytes, unlimited };
    static constexpr Room vst3 { unlimited, vst3Events };

    /** The most a block may carry to the next block's start, as a MidiBuffer's bytes (some 58,000 events): the
        values that gave way, and the blocks' ends beyond the room, as a burst far beyond any playing brings them. */
    static constexpr int mostCarriedBytes = 512 * 1024;

    /** The bytes one event of that many MIDI bytes takes of the room. */
    static constexpr int bytesTaken (int midiBytes) noexcept { return 16 + ((midiBytes + 7) & ~7); }

    /** mostBlockBytes: the largest block (as a MidiBuffer's bytes) storage is reserved for, the backlog aside; the
        events of a larger block beyond that are all kept. */
    OutputRoom (Room room, int mostBlockBytes);
    OutputRoom (int roomBytes, int mostBlockBytes) : OutputRoom (Room { roomBytes, unlimited }, mostBlockBytes) {}

    /** Any thread: the room the next blocks are kept within. */
    void setRoom (Room room) noexcept;
    Room getRoom() const noexcept;

    /** Audio thread: sends the backlog the blocks before could not fit first, then leaves the block as it is where it
        fits the room left, else keeps it within that room by the rule above. True where the block is not the one
        handed over: it left anything out or carried anything, or brought what the blocks before carried. */
    bool keepWithin (juce::MidiBuffer& midi) noexcept;

    /** Audio thread: whether the last block left events for the next block's start. */
    bool carriesToNextBlock() const noexcept { return ! carried.isEmpty(); }

    /** The room the block takes. */
    static int bytesTaken (const juce::MidiBuffer& midi) noexcept;

private:
    static constexpr int kindsPerChannel = 130; // the 128 controllers, the channel pressure, the wheel

    struct Taken
    {
        int bytes = 0;
        int events = 0;
    };

    // What becomes of each event of a block being kept within the room. A kept event from `cut` on is carried.
    enum Fate : unsigned char { stays, mayGiveWay, leftOut, deferred };

    struct Latest
    {
        int index = -1;      // the event that holds the kind's latest value, -1 none yet in the pass
        int window = 0;
        int stretch = 0;
        int bytes = 0;
        bool mayGo = false;  // not a pedal's move
    };

    // The part of the backlog that goes out in this block: its bytes in `carried`, and the room they take.
    struct Front
    {
        int bytes = 0;
        Taken taken;
    };

    static bool fitsAtAGlance (const juce::MidiBuffer& midi, Room room) noexcept;
    Front frontWithin (Room room) const noexcept;
    /** Marks the fate of each event of a block that outgrows the room. */
    void markWithin (const juce::MidiBuffer& midi, Room room) noexcept;
    /** One pass marking what goes, with windows of 2^windowShift positions and values running on across notes or
        not: the room the rest takes. */
    Taken thin (const juce::MidiBuffer& midi, int windowShift, bool acrossNotes) noexcept;
    void endStretch (const quellgrade::MidiEventView& e, int at, bool acrossNotes) noexcept;
    bool thinToFit (const juce::MidiBuffer& midi, Room room) noexcept;
    Taken giveWay (const juce::MidiBuffer& midi, Taken taken, Room room) noexcept;
    bool resetLater (const quellgrade::MidiEventView& e, int kind, int at) const noexcept;
    void cutAtRoom (const juce::MidiBuffer& midi, Room room) noexcept;
    void keepBoundWithWhatTheyServe (const juce::MidiBuffer& midi) noexcept;
    void keepCarriedWithinStorage (const juce::MidiBuffer& midi, Front& front) noexcept;
    bool carriedOn (int at) const noexcept;
    quellgrade::MidiEventView viewAt (const juce::MidiBuffer& midi, int at) noexcept;
    int numBytesAt (const juce::MidiBuffer& midi, int at) noexcept;
    void writeKept (juce::MidiBuffer& midi, const Front& front) noexcept;

    static Taken measure (const juce::MidiBuffer& midi) noexcept;
    static bool fits (Taken taken, Room room) noexcept { return taken.bytes <= room.bytes && taken.events <= room.events; }
    static std::uint64_t pack (Room room) noexcept;

    std::atomic<std::uint64_t> room;
    size_t reservedEvents; // of a block, whose fate and place the storage holds
    juce::HeapBlock<Fate> fate;
    juce::HeapBlock<int> offsetOf; // each event's place in the block's data
    std::array<Latest, 16 * kindsPerChannel> latest;
    std::array<int, 16> stretchOf {};
    std::array<int, 16> lastReset {}; // per channel, the event of the pass's last Reset All Controllers, -1 none
    std::array<signed char, 16 * 6> pedalDown {}; // per channel and pedal 64..69: 1 down, 0 up, -1 not known
    int marked = 0; // the events of the block the last pass marked a fate for: as many as the storage holds
    int cut = std::numeric_limits<int>::max(); // the first kept event the room does not hold
    juce::MidiBuffer kept;
    juce::MidiBuffer carried, carriedNext; // the backlog, at position 0, for the next block's start; the next one made
};
