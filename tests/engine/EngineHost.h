#pragma once

#include "ApplicationDefinitions.h"
#include "BendRule.h"
#include "InstrumentModel.h"
#include "CommonObjects.h"
#include "DorvashController.h"
#include "GainFilterModule.h"
#include "KorvelParameters.h"
#include "MidiChain.h"
#include "MidiEngine.h"
#include "MidiLearnFilter.h"
#include "MidiTriggerFilter.h"
#include "QuellgradeParameterStructure.h"
#include "ScaleWithListener.h"
#include "MessagePump.h"
#include "StubProcessor.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <map>
#include <set>
#include <vector>

// One MIDI event as the tests write and compare it.
struct Ev
{
    int pos = 0;
    std::vector<int> bytes;

    bool operator== (const Ev& o) const { return pos == o.pos && bytes == o.bytes; }
};

inline std::ostream& operator<< (std::ostream& os, const Ev& e)
{
    os << "@" << e.pos << " [";
    for (size_t i = 0; i < e.bytes.size(); ++i)
        os << (i ? " " : "") << std::hex << e.bytes[i] << std::dec;
    return os << "]";
}

using Events = std::vector<Ev>;

inline Ev on (int ch, int note, int vel, int pos = 0)  { return { pos, { 0x90 + ch - 1, note, vel } }; }
inline Ev off (int ch, int note, int vel, int pos = 0) { return { pos, { 0x80 + ch - 1, note, vel } }; }
inline Ev cc (int ch, int num, int val, int pos = 0)   { return { pos, { 0xb0 + ch - 1, num, val } }; }
inline Ev pw (int ch, int value, int pos = 0)          { return { pos, { 0xe0 + ch - 1, value & 0x7f, value >> 7 } }; }

inline juce::MidiBuffer toBuffer (const Events& events)
{
    juce::MidiBuffer b;
    for (auto& e : events)
    {
        std::vector<juce::uint8> raw (e.bytes.begin(), e.bytes.end());
        b.addEvent (raw.data(), (int) raw.size(), e.pos);
    }
    return b;
}

inline Events fromBuffer (const juce::MidiBuffer& b)
{
    Events out;
    for (const auto m : b)
        out.push_back ({ m.samplePosition, std::vector<int> (m.data, m.data + m.numBytes) });
    return out;
}

inline Events only (const Events& events, int kind)
{
    Events out;
    for (auto& e : events)
        if (! e.bytes.empty() && (e.bytes[0] & 0xf0) == kind)
            out.push_back (e);
    return out;
}

inline int wheelValue (const Ev& e) { return e.bytes[1] | (e.bytes[2] << 7); }

/** The wheel an instrument's channel holds after the given output: the last pitch wheel sent on it, else centred. */
inline int wheelHeld (const Events& events, int channel)
{
    int value = 8192;
    for (auto& e : events)
        if (e.bytes.size() == 3 && e.bytes[0] == 0xe0 + channel - 1)
            value = wheelValue (e);
    return value;
}

/**
    The modules of one processor, built in the processor's order on a real parameter registry, a named-object
    registry and live scales, and driven block by block through the MIDI chain.
*/
class EngineHost : public testsupport::StubProcessor
{
public:
    /** outputRoomBytes: the room the chain keeps each block within (by default the plug-in formats'). */
    explicit EngineHost (int outputRoomBytes = OutputRoom::pluginFormatsBytes)
        : registry (this, [] { return QuellgradeParameterStructure(); }, 0x20006),
          objects ({ { &registry, "Parameters" }, { &layout, "DorvashController" },
                     { &sharedScale, "ScaleModel" }, { &learn, "MidiLearnFilter" } }),
          layout (&objects), learn (&objects), trigger (&objects), sharedScale (&objects),
          engine (&objects), gain (&objects), chain (layout, learn, trigger, engine, { outputRoomBytes, OutputRoom::unlimited })
    {
        registry.attachHostParameters();
        // As the processors do: what the audio thread queued for the tree ahead of a load is older than the load.
        registry.beforeLoadInstalls = [this] { chain.takeQueuedWrites(); };
        // The registry installs its starting tree through the message loop; let that finish first.
        testsupport::pumpPosted (20);
    }

    // Parameter writes as the Settings page makes them (message thread).
    void setOption (const juce::Identifier& parameter, const juce::var& value)
    {
        registry.getParameterNode (modules::MODULE_MIDI_OPTIONS, parameter).setProperty (params::PARAM_VALUE, value, nullptr);
    }

    void setTuning (int pitchClass, float cents)
    {
        registry.getParameterNode (modules::MODULE_SCALE, korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[pitchClass])
            .setProperty (params::PARAM_VALUE, ((double) cents + 100.0) / 200.0, nullptr);
    }

    void setEnabled (int pitchClass, bool enabled)
    {
        registry.getParameterNode (modules::MODULE_SCALE, korvel::ScaleWithListener::TOGGLE_PARAMETER_NAMES[pitchClass])
            .setProperty (params::PARAM_VALUE, enabled, nullptr);
    }

    void setRoot (int root)
    {
        registry.getParameterNode (modules::MODULE_SCALE, params::CHOSEN_ROOT).setProperty (params::PARAM_VALUE, root, nullptr);
    }

    float tuningOf (int pitchClass)
    {
        return registry.getValueWithinRange (registry.getParameterNode (modules::MODULE_SCALE,
                                                                        korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[pitchClass]));
    }

    bool enabledOf (int pitchClass)
    {
        return (bool) registry.getParameterNode (modules::MODULE_SCALE, korvel::ScaleWithListener::TOGGLE_PARAMETER_NAMES[pitchClass])
            .getProperty (params::PARAM_VALUE);
    }

    juce::var option (const juce::Identifier& parameter)
    {
        return registry.getParameterNode (modules::MODULE_MIDI_OPTIONS, parameter).getProperty (params::PARAM_VALUE);
    }

    /** One block through the chain while the host bypasses the processor. */
    Events runBypassed (const Events& in)
    {
        auto midi = toBuffer (in);
        chain.processBypassed (midi);
        return fromBuffer (midi);
    }

    juce::ValueTree assignments() { return registry.currParameters.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS); }

    /** One block through the chain; the gate stands for the processor's graph-ready flag. */
    Events run (const Events& in, bool gateOpen = true)
    {
        auto midi = toBuffer (in);
        chain.process (midi, gateOpen);
        return fromBuffer (midi);
    }

    korvel::KorvelParameters registry;
    korvel::CommonObjects objects;
    DorvashController layout;
    MidiLearnFilter learn;
    MidiTriggerFilter trigger;
    korvel::ScaleWithListener sharedScale;
    MidiEngine engine;
    GainFilterModule gain;
    MidiChain chain;
};

/** The keys random playing holds: a key pressed, or one of them let go. */
struct PressedKeys
{
    Ev press (int channel, int note, int velocity, int position)
    {
        keys.push_back ({ channel, note });
        return on (channel, note, velocity, position);
    }

    Ev releaseOne (juce::Random& random, int position)
    {
        const auto index = (size_t) random.nextInt ((int) keys.size());
        const auto key = keys[index];
        keys.erase (keys.begin() + (std::ptrdiff_t) index);
        return off (key.first, key.second, 0, position);
    }

    bool empty() const { return keys.empty(); }

    std::vector<std::pair<int, int>> keys; // channel, note number
};

/** One block through the chain as a processor runs it, the shared pitch rule checking it after every sample position:
    what broke the rule, or empty. */
inline juce::String runChecked (EngineHost& host, testsupport::BendRule& rule, const Events& in)
{
    auto midi = toBuffer (in);
    host.chain.processFilters (midi);
    rule.beforeBlock (midi, host.engine);
    host.chain.processEngine (midi);
    return rule.afterBlock (midi, host.engine, true);
}

/** Sixty blocks of random playing through the chain, the shared pitch rule checking each after every sample position:
    on each of three positions a block, fewer than `most` events, each made by makeEvent (keys held, position). What
    broke the rule first, or empty. */
template <typename MakeEvent>
juce::String playChecked (EngineHost& host, juce::Random& random, int most, MakeEvent&& makeEvent)
{
    testsupport::BendRule rule;
    PressedKeys down;
    for (int block = 0; block < 60; ++block)
    {
        Events in;
        for (const int position : { 0, 64, 128 })
            for (int n = random.nextInt (most); --n >= 0;)
                in.push_back (makeEvent (down, position));
        const auto broken = runChecked (host, rule, in);
        if (broken.isNotEmpty())
            return "block " + juce::String (block) + ": " + broken;
    }
    return {};
}

/** One block through the chain as a processor runs it, the instrument model judging it after every sample position:
    what broke the model's rule first, or empty. out: what reached the instrument. */
inline juce::String runModelled (EngineHost& host, testsupport::InstrumentModel& model, const Events& in, Events& out)
{
    auto midi = toBuffer (in);
    host.chain.processFilters (midi);
    const auto input = midi;
    host.chain.processEngine (midi);
    out = fromBuffer (midi);
    return model.block (input, midi, testsupport::InstrumentModel::settingsOf (host.engine), true);
}

/** The same, where what reached the instrument does not matter. */
inline juce::String runModelled (EngineHost& host, testsupport::InstrumentModel& model, const Events& in)
{
    Events out;
    return runModelled (host, model, in, out);
}

/** The notes the model's instrument (fed what the engine sent) sounds, as "number/channel" in channel order. */
inline juce::String soundingOn (const testsupport::InstrumentModel& model)
{
    juce::StringArray notes;
    for (const auto& line : juce::StringArray::fromLines (model.instrumentHolds()))
        if (line.startsWith ("note "))
        {
            const auto words = juce::StringArray::fromTokens (line, " ", "");
            notes.add (words[1] + "/" + words[4]);
        }
    return notes.joinIntoString (" ");
}

/** One block through the chain as a processor runs it, played or bypassed by the host, the instrument model judging
    it: what broke the model's rule, or empty. */
inline juce::String runJudged (EngineHost& host, testsupport::InstrumentModel& model, const Events& in, bool bypassed)
{
    if (! bypassed)
        return runModelled (host, model, in);
    auto midi = toBuffer (in);
    const auto input = midi;
    host.chain.processBypassed (midi);
    return model.block (input, midi, testsupport::InstrumentModel::settingsOf (host.engine), false);
}

/** MPE with D at -14 and E at -30: key 62 of keyboard 2 (D) is let go on channel 3 under channel 1's sustain, and Mono,
    forced or not, takes over while it rings. What the model found wrong, or empty. */
inline juce::String leaveMpeNoteRingingOnChannel3 (EngineHost& host, testsupport::InstrumentModel& model, bool forcedMono)
{
    host.setOption (params::MIDI_FORMAT, "MPE");
    host.setTuning (2, -14.0f);
    host.setTuning (4, -30.0f);
    host.run ({});
    const auto verdict = runJudged (host, model, { cc (1, 64, 127), on (2, 60, 100, 1), on (2, 62, 100, 2), off (2, 60, 0, 3),
                                                   off (2, 62, 0, 3) }, false);
    host.setOption (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString());
    host.setOption (params::FORCED_MONO, forcedMono);
    return verdict;
}
