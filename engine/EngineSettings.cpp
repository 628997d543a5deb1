#include "EngineSettings.h"
#include "ApplicationDefinitions.h"
#include "PitchBendRange.h"
#include <optional>

juce::uint32 EngineSettings::Values::pack() const noexcept
{
    return (juce::uint32) juce::jlimit (0, 16383, span)
         | (juce::uint32) (juce::jlimit (-127, 127, transposition) + 128) << 14
         | (juce::uint32) (format == MidiFormat::Mpe ? 1 : 0) << 22
         | (juce::uint32) monoType << 23
         | (juce::uint32) (forcedMono ? 1 : 0) << 25
         | (juce::uint32) (standardRange ? 1 : 0) << 26
         | (juce::uint32) (flushNotes ? 1 : 0) << 27
         | (juce::uint32) (clearMono ? 1 : 0) << 28;
}

EngineSettings::Values EngineSettings::Values::unpack (juce::uint32 word) noexcept
{
    Values s;
    s.span = (int) (word & 0x3fff);
    s.transposition = (int) ((word >> 14) & 0xff) - 128;
    s.format = ((word >> 22) & 1) != 0 ? MidiFormat::Mpe : MidiFormat::Mono;
    s.monoType = (MonoType) ((word >> 23) & 3);
    s.forcedMono = ((word >> 25) & 1) != 0;
    s.standardRange = ((word >> 26) & 1) != 0;
    s.flushNotes = ((word >> 27) & 1) != 0;
    s.clearMono = ((word >> 28) & 1) != 0;
    return s;
}

void EngineSettings::listen (korvel::ParameterRegisteredObject& owner)
{
    listenToMonoOptions (owner);
    listenToFormat (owner);
    listenToPitchBendRange (owner);
    listenToTransposition (owner);
}

EngineSettings::Values EngineSettings::take() noexcept
{
    // The settings stay for the next block; the flush is taken, so it is done once.
    auto current = word.load (std::memory_order_acquire);
    for (;;)
    {
        const auto s = Values::unpack (current);
        auto rest = s;
        rest.flushNotes = rest.clearMono = false;
        if (word.compare_exchange_weak (current, rest.pack(), std::memory_order_acq_rel, std::memory_order_acquire))
            return s;
    }
}

int EngineSettings::layoutTransposes (int semitones) noexcept
{
    layoutTransposition.store (semitones, std::memory_order_release);
    int from = 0;
    change ([&] (Values& s)
    {
        // A controller that sends again the value in force changes nothing: the held notes go on. The flush is
        // the engine's own, where the controller comes in the block.
        from = s.transposition;
        s.transposition = semitones;
    });
    return from;
}

void EngineSettings::listenToMonoOptions (korvel::ParameterRegisteredObject& owner)
{
    const auto options = modules::MODULE_MIDI_OPTIONS;

    owner.addParameter (options, params::MONO_TYPE_OPTIONS, [this] (juce::var v, bool)
    {
        const auto text = v.toString();
        std::optional<MonoType> type;
        if (text == params::MONO_HIGH.toString())      type = MonoType::High;
        else if (text == params::MONO_LAST.toString()) type = MonoType::Last;
        else if (text == params::MONO_LOW.toString())  type = MonoType::Low;
        if (type)
            change ([&] (Values& s) { s.monoType = *type; });
    });

    owner.addParameter (options, params::FORCED_MONO, [this] (juce::var v, bool)
    {
        const bool forced = (bool) v;
        change ([&] (Values& s)
        {
            // Without forced mono every key sounded as played; with it, only the current note's release is passed
            // on, so the others would never be released. They are turned off as the voice becomes single.
            if (forced && ! s.forcedMono && s.format == MidiFormat::Mono)
                s.flushNotes = true;
            s.forcedMono = forced;
        });
    });
}

void EngineSettings::listenToFormat (korvel::ParameterRegisteredObject& owner)
{
    owner.addParameter (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT, [this] (juce::var v, bool)
    {
        const auto text = v.toString();
        if (text == params::FORMAT_MIDI_MONO.toString())
            change ([] (Values& s)
            {
                // Mono chosen again, as a restore or the first turn of the message loop sends every value, changes
                // nothing: the held notes go on, and the voice keeps its keys.
                if (s.format != MidiFormat::Mono)
                    s.flushNotes = s.clearMono = true;
                s.format = MidiFormat::Mono;
                if (s.standardRange)
                    s.span = 400;
            });
        else if (text == params::FORMAT_MPE.toString())
            change ([] (Values& s)
            {
                // MPE gives every note a channel of its own and routes each release by its slot. A note left
                // sounding from the mono voice shares a channel with the slots, takes their bends and is
                // reached by no slot's release: it is ended as the format changes.
                if (s.format == MidiFormat::Mono)
                    s.flushNotes = s.clearMono = true;
                s.format = MidiFormat::Mpe;
                if (s.standardRange)
                    s.span = 9600;
            });
    });
}

void EngineSettings::listenToPitchBendRange (korvel::ParameterRegisteredObject& owner)
{
    owner.addParameter (modules::MODULE_MIDI_OPTIONS, params::PITCH_BEND_RANGE, [this] (juce::var v, bool)
    {
        // Read as the Settings page shows it: a number of semitones (held to 1..48), anything else standard.
        const int semitones = quellgrade::pitchBendRangeSemitones (v);
        const bool standard = semitones == 0;
        change ([&] (Values& s)
        {
            if (standard)
                s.span = s.format == MidiFormat::Mpe ? 9600 : 400;
            s.standardRange = standard;
            if (semitones >= 1 && semitones <= 48)
                s.span = 200 * semitones;
        });
    });
}

void EngineSettings::listenToTransposition (korvel::ParameterRegisteredObject& owner)
{
    owner.addParameter (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION, [this] (juce::var v, bool)
    {
        // Beyond ±127 every note leaves the MIDI range anyway; the limit keeps the sums in range.
        const int semitones = juce::jlimit (-127, 127, (int) v);
        change ([&] (Values& s)
        {
            // The tree catching up with what the hardware layout handed the engine on the audio thread: a value the
            // layout has moved on from is only passed through, the layout's later write is on its way. Read within
            // the change, so a value the layout hands over meanwhile is seen.
            if (writingTakenTransposition && semitones != layoutTransposition.load (std::memory_order_acquire))
                return;
            // The engine holds it already (the layout's own value, its flush done): nothing changes. A change made
            // here since then has moved the engine on, and this brings it back.
            if (s.transposition == semitones)
                return;
            s.flushNotes = true;
            s.transposition = semitones;
        });
    });
}
