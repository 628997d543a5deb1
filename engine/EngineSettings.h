#pragma once

#include "ParameterRegisteredObject.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

/**
    The settings hand-over: the "MIDI_OPTIONS" listeners work out the settings the tree now asks of the engine and
    publish them, with any note flush they imply, in one atomic word; the engine takes that word at the start of its
    next block, so every settings change reaches it whole and between two blocks, and however many changes come while
    no block runs, the engine ends with the tree's settings. The hardware layout's transposition is handed over the
    same way from the audio thread, as the filters take its controller.

    Holds the word, the layout's latest transposition (written on the audio thread, read by the listener) and whether
    the message thread is writing that transposition into the tree (message thread only). The listeners and the tree's
    writes run on the message thread; take() and the layout's hand-over on the audio thread.
*/
class EngineSettings
{
public:
    enum class MonoType { High, Last, Low };
    enum class MidiFormat { Mono, Mpe };

    // What the listeners ask of the engine, packed into one word so it crosses threads whole.
    struct Values
    {
        MidiFormat format = MidiFormat::Mono;
        MonoType monoType = MonoType::Last;
        bool forcedMono = false;
        bool standardRange = true;
        int span = 400;
        int transposition = 0;
        bool flushNotes = false;   // queue note-offs for everything sounding before taking the settings
        bool clearMono = false;    // and then empty the mono note stores

        juce::uint32 pack() const noexcept;
        static Values unpack (juce::uint32 word) noexcept;
    };

    EngineSettings() noexcept { word.store (Values().pack()); }

    /** Message thread, once: a listener per setting, registered with `owner`, that publishes what it asks. */
    void listen (korvel::ParameterRegisteredObject& owner);

    /** Audio thread, at the start of every block (and in the engine's constructor): the settings published since the
        last one, their flush and the mono stores' clearing taken once. */
    Values take() noexcept;

    /** Audio thread: the hardware layout's transposition, as the filters take its controller. Answers the
        transposition the engine held before it. */
    int layoutTransposes (int semitones) noexcept;

    /** Audio thread: the next block flushes the notes sounding, as after a change made between blocks. */
    void askFlush() noexcept { change ([] (Values& s) { s.flushNotes = true; }); }

    /** Message thread: the tree is taking (starting) or has taken the layout's transposition. */
    void writingLayoutTransposition (bool starting) noexcept { writingTakenTransposition = starting; }

private:
    template <typename Change>
    void change (Change&& change) noexcept
    {
        // Each change starts from what the previous ones left, as the listeners ran; a flush asked for stays asked
        // for until a block has done it.
        auto current = word.load (std::memory_order_acquire);
        for (;;)
        {
            auto s = Values::unpack (current);
            change (s);
            if (word.compare_exchange_weak (current, s.pack(), std::memory_order_acq_rel, std::memory_order_acquire))
                return;
        }
    }

    void listenToMonoOptions (korvel::ParameterRegisteredObject& owner);
    void listenToFormat (korvel::ParameterRegisteredObject& owner);
    void listenToPitchBendRange (korvel::ParameterRegisteredObject& owner);
    void listenToTransposition (korvel::ParameterRegisteredObject& owner);

    std::atomic<juce::uint32> word;
    // Message thread: the hardware layout's transposition is being written into the tree, which the engine has
    // already taken.
    bool writingTakenTransposition = false;
    // The hardware layout's latest transposition, as the engine took it on the audio thread.
    std::atomic<int> layoutTransposition { 0 };
};
