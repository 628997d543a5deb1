#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/**
    What each controller number (and the channel pressure, as number 128) means to the engine: whether a channel
    holds it as a value a keyboard's later notes hear, whether it is a pedal, spent on the next note, one step of a
    sequence, or a channel-mode message, whether it must reach the very message after it, what a Reset All
    Controllers does to it, and the value a channel holds before anything set it. Every unit that reads controller
    numbers asks here, so a new case is one row of `rows`.

    A Reset All Controllers returns a channel's performance controls to their start (modulation, expression, the
    sustain, portamento, sostenuto and soft pedals, the pressures, the wheel, and the controllers no row below keeps)
    and leaves what sets up the channel's sound: bank select, volume, pan, the sound controllers, the effect depths,
    the legato and second hold switches. The start value is what an instrument holds before it hears a controller: a
    channel that must lose a value the reset leaves is sent this one.
*/
namespace controllerMeanings
{
enum Trait : std::uint16_t
{
    pedal = 1 << 0,             // a switch the pedal tables hold (ChannelPedals)
    held = 1 << 1,              // a value the channel holds: every later note of its keyboard hears it
    nextNoteOnly = 1 << 2,      // acts on the next note-on of its channel alone, and is spent there
    sequence = 1 << 3,          // one step of a sequence (a program with its bank, a parameter with its number)
    modeMessage = 1 << 4,       // a channel-mode message (120..127)
    endsNotes = 1 << 5,         // ends the channel's notes (All Sound Off, All Notes Off, the omni, mono and poly modes)
    resetsControllers = 1 << 6, // Reset All Controllers
    keptByReset = 1 << 7,       // a Reset All Controllers leaves it as it stands
    overridden = 1 << 8,        // a later one of its number on the channel replaces it
    parameter = 1 << 9,         // one step of a parameter's sequence: its number, or data written to it
    boundToNext = 1 << 10       // serves the very message after it (the next note-on, or the program change it
                                // selects): moved to a later block, it would reach another, so it never is
};

constexpr int channelPressure = 128, numNumbers = 129;

struct Meaning
{
    std::uint16_t traits = 0;
    std::uint8_t start = 0; // the value a channel holds before anything set it

    constexpr bool is (Trait t) const noexcept { return (traits & t) != 0; }
};

namespace detail
{
struct Row
{
    int first, last;
    std::uint16_t traits;
    std::uint8_t start;
};

constexpr std::uint16_t value = held | overridden;

// Later rows take the numbers they name from earlier ones.
constexpr Row rows[] {
    { 0, 119, value, 0 },                                     // a channel's value, which a reset returns to its start
    { 0, 0, sequence | keptByReset | overridden | boundToNext, 0 }, // bank select: chooses the bank of the next
    { 32, 32, sequence | keptByReset | overridden | boundToNext, 0 }, // program change, and travels with it
    { 6, 6, sequence | parameter, 0 },                        // data entry, increment, decrement: write the parameter
    { 38, 38, sequence | parameter, 0 },                      // the parameter numbers name
    { 96, 101, sequence | parameter, 0 },
    { 7, 7, value | keptByReset, 100 },                       // volume
    { 8, 8, value, 64 },                                      // balance
    { 10, 10, value | keptByReset, 64 },                      // pan
    { 11, 11, value, 127 },                                   // expression
    { 64, 67, pedal | overridden, 0 },                        // sustain, portamento, sostenuto, soft
    { 68, 69, pedal | keptByReset | overridden, 0 },          // legato, hold 2
    { 70, 79, value | keptByReset, 64 },                      // the sound controllers (MPE's timbre, 74, among them)
    { 84, 84, nextNoteOnly | overridden | boundToNext, 0 },   // portamento control: where the next note glides from
    { 88, 88, nextNoteOnly | overridden | boundToNext, 0 },   // the high-resolution velocity prefix of the next note-on
    { 91, 91, value | keptByReset, 40 },                      // the effect depths (reverb first)
    { 92, 95, value | keptByReset, 0 },
    { 120, 120, modeMessage | endsNotes, 0 },                 // All Sound Off
    { 121, 121, modeMessage | resetsControllers, 0 },
    { 122, 122, modeMessage, 0 },                             // local control
    { 123, 127, modeMessage | endsNotes, 0 },                 // All Notes Off, omni off and on, mono, poly
    { channelPressure, channelPressure, value, 0 },
};

constexpr std::array<Meaning, numNumbers> build() noexcept
{
    std::array<Meaning, numNumbers> table {};
    for (const auto& row : rows)
        for (int n = row.first; n <= row.last; ++n)
            table[(std::size_t) n] = { row.traits, row.start };
    return table;
}

constexpr auto table = build();
} // namespace detail

/** The meaning of controller `number` (0..127), or of the channel pressure (channelPressure). */
constexpr const Meaning& of (int number) noexcept
{
    return detail::table[(std::size_t) (number < 0 ? 0 : number >= numNumbers ? numNumbers - 1 : number)];
}

/** Whether controller `number` has trait `t`. */
constexpr bool is (int number, Trait t) noexcept { return of (number).is (t); }

/** How many numbers (the channel pressure among them) have trait `t`. */
constexpr int countOf (Trait t) noexcept
{
    int count = 0;
    for (const auto& meaning : detail::table)
        count += meaning.is (t) ? 1 : 0;
    return count;
}
} // namespace controllerMeanings
