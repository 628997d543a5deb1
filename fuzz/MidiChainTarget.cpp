// The MIDI chain (hardware layout, MIDI-learn, trigger filter, engine) as the plug-in edition runs it, fed arbitrary
// MIDI with arbitrary settings changes (format switches with keys held among them), learns, host automation, scale
// choices and the host's bypass switched on and off between blocks. However it was played, after any block that
// leaves no key held nothing may be left sounding on any channel. A bypassed block passes its MIDI as it came, behind
// the note-offs that end the engine's notes when the bypass starts (in MPE, a channel where another keyboard's note
// rings on follows that keyboard's pedals instead of its own until nothing rings there), and leaves every channel of
// the instrument with the player's own wheel on it (a Reset All Controllers centres the player's wheel as any
// instrument's). After every
// sample position each note the engine started sounds as it would on an instrument played directly with the same
// MIDI, retuned, and none stops while its key still sounds there (testsupport::InstrumentModel).

#include "FuzzSupport.h"
#include "InstrumentModel.h"

#include "ApplicationDefinitions.h"
#include "MidiLearnFilter.h"
#include "QuellgradeAudioProcessor.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr int blockSize = 256;
constexpr int mostOperations = 96;
// Waiting lets the timers that carry the audio thread's writes to the tree fire; it is slow, so it is rationed.
constexpr int mostWaits = 1;
constexpr int waitMs = 12;

using korvel::ScaleWithListener;

// QG_FUZZ_TRACE=1 prints what a session does, block by block: for reading a finding.
const bool tracing = std::getenv ("QG_FUZZ_TRACE") != nullptr;

juce::String describe (const juce::MidiBuffer& midi)
{
    juce::StringArray events;
    for (const auto event : midi)
        events.add ("@" + juce::String (event.samplePosition) + " "
                    + juce::String::toHexString (event.data, event.numBytes, 1));
    return "[" + events.joinIntoString (", ") + "]";
}

void trace (const juce::String& text)
{
    if (tracing)
        std::fprintf (stderr, "%s\n", text.toRawUTF8());
}

/** A block traced: described only where tracing, as describing every block costs more than a session's checks. */
void trace (const char* what, const juce::MidiBuffer& midi)
{
    if (tracing)
        trace (what + describe (midi));
}

/** The wheel each channel last received (centred until one comes), as an instrument that follows its MIDI holds it:
    a Reset All Controllers centres it. */
class HeldWheels
{
public:
    HeldWheels() { held.fill (8192); }

    /** The events from index `first` on, before index `end`. */
    void follow (const juce::MidiBuffer& midi, int first = 0, int end = std::numeric_limits<int>::max())
    {
        int index = 0;
        for (const auto event : midi)
        {
            const bool inRange = index >= first && index < end;
            ++index;
            if (! inRange || event.numBytes != 3 || event.data[1] >= 0x80 || event.data[2] >= 0x80)
                continue;
            if ((event.data[0] & 0xf0) == 0xe0)
                held[(size_t) (event.data[0] & 0x0f)] = event.data[1] | (event.data[2] << 7);
            else if ((event.data[0] & 0xf0) == 0xb0 && event.data[1] == 121)
                held[(size_t) (event.data[0] & 0x0f)] = 8192;
        }
    }

    int of (int channel) const noexcept { return held[(size_t) channel - 1]; }

private:
    std::array<int, 16> held {};
};

/** One event of a block, as the bypass check compares them. */
struct PassedEvent
{
    int position = 0;
    std::vector<juce::uint8> bytes;

    int kind() const { return bytes.empty() ? 0 : (bytes[0] & 0xf0); }
    int channel() const { return bytes.empty() ? 0 : (bytes[0] & 0x0f) + 1; }
    bool operator== (const PassedEvent& other) const { return position == other.position && bytes == other.bytes; }

    static std::vector<PassedEvent> list (const juce::MidiBuffer& midi)
    {
        std::vector<PassedEvent> events;
        for (const auto event : midi)
            events.push_back ({ event.samplePosition, { event.data, event.data + event.numBytes } });
        return events;
    }
};

/** Each keyboard's pedals (controllers 64..69) as played: a Reset All Controllers lets up all but legato and hold 2. */
class PedalTable
{
public:
    static bool isPedal (const PassedEvent& e)
    {
        return e.bytes.size() == 3 && e.kind() == 0xb0 && e.bytes[1] >= 64 && e.bytes[1] <= 69 && e.bytes[2] < 0x80;
    }

    void follow (const juce::MidiBuffer& midi)
    {
        for (const auto& e : PassedEvent::list (midi))
            take (e);
    }

    void take (const PassedEvent& e)
    {
        if (e.bytes.size() != 3 || e.kind() != 0xb0 || e.bytes[2] >= 0x80)
            return;
        auto& pedals = table[(size_t) e.channel() - 1];
        if (isPedal (e))
            pedals[(size_t) e.bytes[1] - 64] = e.bytes[2];
        else if (e.bytes[1] == 121)
            std::fill (pedals.begin(), pedals.begin() + 4, 0);
    }

    using Pedals = std::array<int, 6>;
    const Pedals& of (int channel) const { return table[(size_t) channel - 1]; }

    /** Some keyboard holds `controller` at `value` now (a channel lent to channel 1's keyboard holds every pedal up). */
    bool someoneHolds (int controller, int value) const
    {
        return value == 0 || std::any_of (table.begin(), table.end(), [&] (const auto& pedals)
                                          { return pedals[(size_t) controller - 64] == value; });
    }

private:
    std::array<Pedals, 16> table {};
};

enum class Lending { unknown, yes, no };

/** While bypassed in MPE, what the check learnt of each member channel: whether it is lent, and the keyboards whose
    pedals it may be following (0: channel 1's, whose notes have every pedal of their channel up). */
struct LentChannels
{
    std::array<Lending, 16> lending {};
    std::array<std::bitset<17>, 16> followed {};

    void start()
    {
        lending.fill (Lending::unknown);
        for (auto& keyboards : followed)
            keyboards.set();
    }
};

class Session
{
public:
    explicit Session (FuzzedDataProvider& input) : in (input)
    {
        qgfuzz::drainMessages();
        processor.setRateAndBufferSizeDetails (48000.0, blockSize);
        processor.prepareToPlay (48000.0, blockSize);
    }

    void play()
    {
        setUp();
        for (int operation = 0; operation < mostOperations && in.remaining_bytes() > 0; ++operation)
        {
            switch (in.ConsumeIntegralInRange (0, 13))
            {
                case 0: case 1: case 2: case 3: runBlock (makeBlock()); break;
                case 4: case 5:                 changeOption(); break;
                case 6:                         changeScaleParameter(); break;
                case 7:                         automate(); break;
                case 8:                         learn(); break;
                case 9:                         chooseScale(); break;
                case 10:                        trace ("messages"); qgfuzz::drainMessages(); break;
                case 12:                        switchFormat(); break;
                case 13:                        bypassed = ! bypassed; trace (bypassed ? "bypassed" : "not bypassed"); break;
                default:
                    if (waits < mostWaits)
                    {
                        ++waits;
                        trace ("wait");
                        qgfuzz::runMessageLoop (waitMs);
                    }
                    else
                    {
                        trace ("reset");
                        processor.reset();
                    }
                    break;
            }
        }

        finish();
    }

private:
    void runBlock (juce::MidiBuffer midi)
    {
        audio.clear();
        trace ("block in  ", midi);
        held.follow (midi);
        juce::MidiBuffer input;
        if (bypassed)
        {
            input = midi;
            const bool starting = ! lastBlockBypassed;
            if (starting)
            {
                lentChannels.start();
                lendingInMpe = processor.midiEngine.getMidiFormat() == MidiEngine::MidiFormat::Mpe;
                givingBackNextKeyValues = processor.midiEngine.getMidiFormat() == MidiEngine::MidiFormat::Mono;
            }
            processor.processBlockBypassed (audio, midi);
            trace ("block out ", midi);
            int ahead = midi.getNumEvents() - input.getNumEvents();
            if (! processor.chain.lastBlockThinned())
                ahead = requirePassedAsItCame (midi, input, starting);
            requireNoChannelBentByTheEngine (input, midi, ahead);
            keyboardPedals.follow (input);
            instrumentPedals.follow (midi);
        }
        else
        {
            // As processBlock runs the chain, with the engine's input kept for the pitch check: what the filters pass
            // on is what an instrument played directly would be played with (a learned Reset All Controllers is the
            // filter's).
            processor.chain.processFilters (midi);
            playerWheels.follow (midi);
            keyboardPedals.follow (midi);
            input = midi;
            processor.chain.processEngine (midi);
            trace ("block out ", midi);
            instrumentPedals.follow (midi);
            qgfuzz::requirePlayableMidi (midi, "MIDI chain");
            instrumentWheels.follow (midi);
        }
        lastBlockBypassed = bypassed;
        instrument.follow (midi, true, processor.midiEngine.getMidiFormat() == MidiEngine::MidiFormat::Mpe);
        const auto broken = model.block (input, midi, testsupport::InstrumentModel::settingsOf (processor.midiEngine),
                                         ! bypassed);
        // A block that outgrew the output's room lost values a later one overrides: between them its notes may sound
        // with an older value than played, which the model does not allow.
        qgfuzz::require (broken.isEmpty() || processor.chain.lastBlockThinned(), broken);

        if (held.isSilent() && ! instrument.isSilent() && ! processor.chain.carriesToNextBlock())
            qgfuzz::fail ("left sounding with no key held: " + instrument.describe());
    }

    /** Bypassed, the instrument plays the keys as they come: each channel holds the wheel the player holds on it,
        whatever the engine bent it to before. What the switch puts ahead of a block gives back the wheels as the
        player held them before the block, whose own events then pass. */
    void requireNoChannelBentByTheEngine (const juce::MidiBuffer& in, const juce::MidiBuffer& out, int ahead)
    {
        const auto requireThePlayersWheels = [this] (const char* when)
        {
            for (int channel = 1; channel <= 16; ++channel)
                qgfuzz::require (instrumentWheels.of (channel) == playerWheels.of (channel),
                                 "bypassed, " + juce::String (when) + " channel " + juce::String (channel) + " holds the wheel "
                                 + juce::String (instrumentWheels.of (channel)) + ", the player's is "
                                 + juce::String (playerWheels.of (channel)));
        };

        instrumentWheels.follow (out, 0, ahead);
        requireThePlayersWheels ("ahead of the block,");
        playerWheels.follow (in);
        instrumentWheels.follow (out, ahead);
        requireThePlayersWheels ("after the block,");
    }

    /** Bypassed, a block comes out as it went in; the block that starts the bypass may put note-offs, pedals, wheels
        given back to their own channels and, in Mono, what a key had not yet taken of the values for the next note
        only (the portamento control, the velocity prefix), at position 0 ahead of it. In MPE a member channel where another keyboard's note rings as the bypass starts is lent to that
        keyboard: it follows that keyboard's pedals, given to it after the message that moved them, and its own
        keyboard's pedals are held back until it is given them back once nothing rings there. Answers how many events
        went ahead of the block. */
    int requirePassedAsItCame (const juce::MidiBuffer& out, const juce::MidiBuffer& came, bool starting)
    {
        const auto input = PassedEvent::list (came), output = PassedEvent::list (out);
        const auto isSwitchEvent = [this] (const PassedEvent& e)
        {
            return e.position == 0 && e.bytes.size() == 3
                && (e.kind() == 0x80 || e.kind() == 0xe0 || PedalTable::isPedal (e)
                    || (givingBackNextKeyValues && e.kind() == 0xb0 && (e.bytes[1] == 84 || e.bytes[1] == 88)));
        };

        // The switch's events and the block's own at position 0 may look alike: the first split that passes counts.
        int mostAhead = 0;
        while (starting && mostAhead < (int) output.size() && isSwitchEvent (output[(size_t) mostAhead]))
            ++mostAhead;
        for (int ahead = 0; ahead <= mostAhead; ++ahead)
        {
            auto lent = lentChannels;
            auto keyboards = keyboardPedals, channels = instrumentPedals;
            for (size_t i = 0; i < (size_t) ahead; ++i)
                channels.take (output[i]);
            if (passesLending (input, output, (size_t) ahead, lent, keyboards, channels))
            {
                lentChannels = lent;
                return ahead;
            }
        }
        qgfuzz::fail ("bypassed block not passed as it came: in " + describe (came) + ", out " + describe (out));
        return 0;
    }

    /** The block's own events from output[ahead] on, each as it came, but for the pedals of the channels lent. */
    bool passesLending (const std::vector<PassedEvent>& input, const std::vector<PassedEvent>& output, size_t ahead,
                        LentChannels& lent, PedalTable& keyboards, PedalTable& channels) const
    {
        size_t i = 0, o = ahead;
        int lastPosition = -1;
        const auto lentMayBe = [&lent] (const PassedEvent& e)
        {
            return PedalTable::isPedal (e) && e.channel() >= 2 && lent.lending[(size_t) e.channel() - 1] != Lending::no;
        };
        while (i < input.size() || o < output.size())
        {
            if (i < input.size() && o < output.size() && output[o] == input[i])
            {
                if (i > 0 && ! followsAKeyboard (lent, keyboards, channels))
                    return false;
                if (PedalTable::isPedal (input[i]) && input[i].channel() >= 2)
                {
                    // Its own keyboard's pedal reached it: it is lent no more, or was not.
                    lent.lending[(size_t) input[i].channel() - 1] = Lending::no;
                    lent.followed[(size_t) input[i].channel() - 1].reset().set ((size_t) input[i].channel());
                }
                keyboards.take (input[i]);
                channels.take (output[o]);
                lastPosition = input[i].position;
                ++i; ++o;
            }
            else if (o < output.size() && lendingInMpe && lentMayBe (output[o]) && output[o].position == lastPosition
                     && keyboards.someoneHolds (output[o].bytes[1], output[o].bytes[2]))
            {
                // A lent channel following its keyboard's pedals, or given its own back, ahead of the next message.
                channels.take (output[o]);
                ++o;
            }
            else if (i < input.size() && lendingInMpe && lentMayBe (input[i]))
            {
                if (i > 0 && ! followsAKeyboard (lent, keyboards, channels))
                    return false;
                // Held back on the channel lent to another keyboard.
                lent.lending[(size_t) input[i].channel() - 1] = Lending::yes;
                lent.followed[(size_t) input[i].channel() - 1].reset ((size_t) input[i].channel());
                keyboards.take (input[i]);
                lastPosition = input[i].position;
                ++i;
            }
            else
            {
                return false;
            }
        }
        return input.empty() || followsAKeyboard (lent, keyboards, channels);
    }

    /** After each message that passed while bypassed in MPE, every member channel holds the pedals of one keyboard,
        the same all through the bypass: its own, or while it is lent, that of the note ringing there, and its own
        once it is given them back. */
    bool followsAKeyboard (LentChannels& lent, const PedalTable& keyboards, const PedalTable& channels) const
    {
        if (! lendingInMpe)
            return true;
        static const PedalTable::Pedals up {};
        for (int channel = 2; channel <= 16; ++channel)
        {
            auto& followed = lent.followed[(size_t) channel - 1];
            const auto& holds = channels.of (channel);
            for (size_t k = 0; k < followed.size(); ++k)
                if (followed[k] && holds != (k == 0 ? up : keyboards.of ((int) k)))
                    followed.reset (k);
            if (followed.any())
                continue;
            // Given back to its own keyboard once nothing rings there.
            if (holds != keyboards.of (channel) || lent.lending[(size_t) channel - 1] == Lending::no)
                return false;
            lent.lending[(size_t) channel - 1] = Lending::no;
            followed.set ((size_t) channel);
        }
        return true;
    }

    /** As a player sets the instrument up before playing: the format and whether mono forces one note, and often a
        scale with quarter tones, so that most sessions play their blocks with notes that need bends, in every mode. */
    void setUp()
    {
        auto setOption = [this] (const juce::Identifier& parameter, const juce::var& value)
        {
            trace ("set up " + parameter.toString() + " = " + value.toString());
            if (parameter == params::MIDI_FORMAT)
                model.startAfresh();
            optionNode (parameter).setProperty (params::PARAM_VALUE, value, nullptr);
        };

        switch (in.ConsumeIntegralInRange (0, 3))
        {
            case 1: setOption (params::FORCED_MONO, false); break;
            case 2: setOption (params::MIDI_FORMAT, params::FORMAT_MPE.toString()); break;
            case 3: setOption (params::FORCED_MONO, false); setOption (params::MONO_TYPE_OPTIONS, params::MONO_LAST.toString()); break;
            default: break; // as the edition starts: mono, one note at a time
        }
        if (in.ConsumeBool())
            chooseScale();
    }

    //==============================================================================
    int channel() { return in.ConsumeBool() ? in.ConsumeIntegralInRange (1, 3) : in.ConsumeIntegralInRange (1, 16); }
    juce::uint8 seven() { return (juce::uint8) in.ConsumeIntegralInRange (0, 127); }

    int controllerNumber()
    {
        // The hardware layout's controllers, the channel-mode messages and the usual ones come up often.
        static constexpr int common[] { 1, 7, 64, 102, 105, 108, 113, 114, 120, 121, 123, 126, 127 };
        return in.ConsumeBool() ? common[in.ConsumeIntegralInRange (0, (int) std::size (common) - 1)] : seven();
    }

    juce::MidiBuffer makeBlock()
    {
        juce::MidiBuffer midi;
        std::array<int, 16> wheels {};
        for (int ch = 1; ch <= 16; ++ch)
            wheels[(size_t) ch - 1] = playerWheels.of (ch);
        // Quantised MIDI, and hosts that put live input at the block start, bring many events on one sample position.
        const bool quantised = in.ConsumeBool();
        const int count = in.ConsumeIntegralInRange (0, quantised ? 48 : 24);
        int position = 0;

        for (int i = 0; i < count && in.remaining_bytes() > 0; ++i)
        {
            const int step = quantised ? (in.ConsumeIntegralInRange (0, 7) == 0 ? blockSize / 4 : 0) : in.ConsumeIntegralInRange (0, 48);
            position = juce::jmin (blockSize - 1, position + step);
            juce::uint8 bytes[24] {};
            int size = 3;

            // A quantised block is mostly notes, with controllers among them, and no wheel: a wheel adds to the bends,
            // which the pitch check then leaves alone.
            int kind = in.ConsumeIntegralInRange (0, 9);
            if (quantised && kind != 5)
                kind %= 4;

            switch (kind)
            {
                case 0: case 1:
                {
                    const int ch = channel();
                    const int note = seven();
                    bytes[0] = (juce::uint8) (0x90 + ch - 1); bytes[1] = (juce::uint8) note; bytes[2] = seven();
                    if (pressed.size() < 64)
                        pressed.push_back ({ ch, note });
                    break;
                }
                case 2: case 3:
                {
                    // Mostly a key that was pressed (on its own channel or another), else any.
                    std::pair<int, int> key { channel(), seven() };
                    if (! pressed.empty() && in.ConsumeBool())
                    {
                        const auto index = in.ConsumeIntegralInRange<size_t> (0, pressed.size() - 1);
                        key = pressed[index];
                        pressed.erase (pressed.begin() + (std::ptrdiff_t) index);
                    }
                    const bool asNoteOn = in.ConsumeBool();
                    bytes[0] = (juce::uint8) ((asNoteOn ? 0x90 : 0x80) + key.first - 1);
                    bytes[1] = (juce::uint8) key.second;
                    bytes[2] = asNoteOn ? 0 : seven();
                    break;
                }
                case 4:
                {
                    // Often centred, as a wheel comes to rest.
                    const int value = in.ConsumeBool() ? 8192 : in.ConsumeIntegralInRange (0, 16383);
                    bytes[0] = (juce::uint8) (0xe0 + channel() - 1); bytes[1] = (juce::uint8) (value & 0x7f); bytes[2] = (juce::uint8) (value >> 7);
                    break;
                }
                case 5:
                    if (quantised && ! pressed.empty() && in.ConsumeBool())
                    {
                        // A host at a loop's start resets the controllers of the channels it plays on.
                        const auto& key = pressed[in.ConsumeIntegralInRange<size_t> (0, pressed.size() - 1)];
                        bytes[0] = (juce::uint8) (0xb0 + key.first - 1); bytes[1] = 121; bytes[2] = 0;
                        break;
                    }
                    bytes[0] = (juce::uint8) (0xb0 + channel() - 1); bytes[1] = (juce::uint8) controllerNumber(); bytes[2] = seven();
                    break;
                case 6:
                {
                    static constexpr juce::uint8 kinds[] { 0xa0, 0xc0, 0xd0 };
                    bytes[0] = (juce::uint8) (kinds[in.ConsumeIntegralInRange (0, 2)] + channel() - 1);
                    bytes[1] = seven();
                    bytes[2] = seven();
                    size = juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]);
                    break;
                }
                case 7:
                {
                    size = in.ConsumeIntegralInRange (2, (int) sizeof (bytes));
                    bytes[0] = 0xf0;
                    for (int b = 1; b < size - 1; ++b)
                        bytes[b] = seven();
                    bytes[size - 1] = 0xf7;
                    break;
                }
                case 8:
                {
                    static constexpr juce::uint8 system[] { 0xf1, 0xf2, 0xf3, 0xf6, 0xf8, 0xfa, 0xfb, 0xfc, 0xfe, 0xff };
                    bytes[0] = system[in.ConsumeIntegralInRange (0, (int) std::size (system) - 1)];
                    bytes[1] = seven();
                    bytes[2] = seven();
                    size = in.ConsumeIntegralInRange (1, 3);
                    break;
                }
                default:
                {
                    // Whatever a host or a broken driver hands over: running status, cut-short messages, and note
                    // messages with data bytes above 127, which the engine turns into playable notes or drops.
                    // Other messages pass as they come, so their data stays 7-bit here.
                    size = in.ConsumeIntegralInRange (1, 3);
                    for (int b = 0; b < size; ++b)
                        bytes[b] = in.ConsumeIntegral<juce::uint8>();
                    const int kind = bytes[0] & 0xf0;
                    if (kind != 0x80 && kind != 0x90)
                        for (int b = 1; b < size; ++b)
                            bytes[b] &= 0x7f;
                    break;
                }
            }

            midi.addEvent (bytes, size, position);
            if (size == 3 && (bytes[0] & 0xf0) == 0xe0)
                wheels[(size_t) (bytes[0] & 0x0f)] = bytes[1] | (bytes[2] << 7);
        }

        // Often every wheel comes back to rest by the block's end, as a wheel springs back: the blocks after it are
        // then played with every wheel centred, where the pitch check holds the bends to the notes' degrees.
        if (! quantised && in.ConsumeBool())
            for (int ch = 1; ch <= 16; ++ch)
                if (wheels[(size_t) ch - 1] != 8192)
                    midi.addEvent (juce::MidiMessage::pitchWheel (ch, 8192), position);

        return midi;
    }

    //==============================================================================
    juce::ValueTree optionNode (const juce::Identifier& parameter)
    {
        return processor.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, parameter);
    }

    /** A setting as the Settings page writes it, or a value no page would write. */
    void changeOption()
    {
        using namespace params;
        juce::var value;
        juce::Identifier parameter;

        switch (in.ConsumeIntegralInRange (0, 9))
        {
            case 0:
                parameter = MIDI_FORMAT;
                value = in.ConsumeBool() ? (in.ConsumeBool() ? FORMAT_MPE : FORMAT_MIDI_MONO).toString() : juce::String ("MIDI");
                break;
            case 1:
            {
                parameter = MONO_TYPE_OPTIONS;
                static const juce::String types[] { MONO_HIGH.toString(), MONO_LAST.toString(), MONO_LOW.toString(), "MONO" };
                value = types[in.ConsumeIntegralInRange (0, 3)];
                break;
            }
            case 2: parameter = FORCED_MONO; value = in.ConsumeBool(); break;
            case 3:
                parameter = PITCH_BEND_RANGE;
                value = in.ConsumeBool() ? juce::var (PITCH_BEND_RANGE_STANDARD.toString())
                                         : juce::var (juce::String (in.ConsumeIntegralInRange (-2, 60)));
                break;
            case 4:
                parameter = SEMITONE_TRANSPOSITION;
                value = in.ConsumeBool() ? in.ConsumeIntegralInRange (-12, 12) : in.ConsumeIntegralInRange (-300, 300);
                break;
            case 5: parameter = MIDI_TRIGGER_ENABLED; value = in.ConsumeBool(); break;
            case 6: parameter = MIDI_TRIGGER_OCTAVE; value = in.ConsumeIntegralInRange (-2, 12); break;
            case 7: parameter = MIDI_TRIGGER_CHANNEL; value = in.ConsumeIntegralInRange (-2, 17); break;
            case 8: parameter = DARAZ_CONTROLLER_ENABLED; value = in.ConsumeBool(); break;
            default: parameter = PITCH_MESSAGE_TYPE; value = PITCH_WHEEL.toString(); break;
        }

        trace ("option " + parameter.toString() + " = " + value.toString());
        // The engine's voice forgets its keys whenever a format is chosen; a value that names none changes nothing, and
        // nor does the format in force chosen again, which the tree does not pass on.
        auto node = optionNode (parameter);
        if (parameter == params::MIDI_FORMAT
            && (value.toString() == FORMAT_MIDI_MONO.toString() || value.toString() == FORMAT_MPE.toString())
            && node.getProperty (params::PARAM_VALUE).toString() != value.toString())
            model.startAfresh();
        node.setProperty (params::PARAM_VALUE, value, nullptr);
    }

    /** The other format, as the Settings page switches it: often while keys are held. */
    void switchFormat()
    {
        auto format = optionNode (params::MIDI_FORMAT);
        const bool mpe = format.getProperty (params::PARAM_VALUE).toString() == params::FORMAT_MPE.toString();
        const auto value = (mpe ? params::FORMAT_MIDI_MONO : params::FORMAT_MPE).toString();
        trace ("format " + value);
        model.startAfresh();
        format.setProperty (params::PARAM_VALUE, value, nullptr);
    }

    /** A dial, a degree toggle or the root, as the Scale page writes them. */
    void changeScaleParameter()
    {
        const int pitchClass = in.ConsumeIntegralInRange (0, 11);
        juce::ValueTree node;
        juce::var value;

        switch (in.ConsumeIntegralInRange (0, 2))
        {
            case 0:
                node = processor.parameters.getParameterNode (modules::MODULE_SCALE, ScaleWithListener::TUNING_PARAMETER_NAMES[pitchClass]);
                value = in.ConsumeBool() ? (double) in.ConsumeProbability<float>() : in.ConsumeFloatingPoint<double>();
                break;
            case 1:
                node = processor.parameters.getParameterNode (modules::MODULE_SCALE, ScaleWithListener::TOGGLE_PARAMETER_NAMES[pitchClass]);
                value = in.ConsumeBool();
                break;
            default:
                node = processor.parameters.getParameterNode (modules::MODULE_SCALE, params::CHOSEN_ROOT);
                value = in.ConsumeIntegralInRange (-20, 20);
                break;
        }

        trace ("scale " + node.getType().toString() + " = " + value.toString());
        node.setProperty (params::PARAM_VALUE, value, nullptr);
    }

    /** The host moves an automatable parameter, as it does from its own thread. */
    void automate()
    {
        const auto& all = processor.getParameters();
        if (all.isEmpty())
            return;

        auto* parameter = all[in.ConsumeIntegralInRange (0, all.size() - 1)];
        const auto value = in.ConsumeBool() ? in.ConsumeProbability<float>() : (float) in.ConsumeIntegralInRange (0, 1);
        trace ("host " + parameter->getName (64) + " = " + juce::String (value));
        parameter->setValue (value);
    }

    /** MIDI-learn armed, cancelled, or a learned row arriving as a preset would bring it. */
    void learn()
    {
        auto& filter = processor.midiLearnFilter;
        const auto type = in.ConsumeBool() ? MidiLearnFilter::detune : MidiLearnFilter::enable;

        switch (in.ConsumeIntegralInRange (0, 2))
        {
            case 0:
            {
                const int pitchClass = in.ConsumeIntegralInRange (-2, 13);
                trace ("learn " + juce::String ((int) type) + " for " + juce::String (pitchClass));
                filter.startListeningForMidiAssignment (type, pitchClass, [] (bool) {});
                break;
            }
            case 1: trace ("learn cancelled"); filter.cancelListening(); break;
            default:
            {
                auto assignments = processor.parameters.currParameters.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS);
                const auto row = MidiLearnFilter::makeRow (type, in.ConsumeBool(), in.ConsumeIntegralInRange (-2, 13),
                                                           in.ConsumeIntegralInRange (-1, 130));
                trace ("row " + row.toXmlString().replace ("\n", " "));
                assignments.appendChild (row, nullptr);
                break;
            }
        }
    }

    /** A scale chosen from the list, as the Explorer page does. */
    void chooseScale()
    {
        if (scales.isEmpty())
            scales = processor.scaleController.getAvailableScales();
        if (! scales.isEmpty())
        {
            const auto& scale = scales.getReference (in.ConsumeIntegralInRange (0, scales.size() - 1));
            trace ("scale chosen: " + scale.name);
            processor.scaleModel.setScale (scale);
        }
    }

    //==============================================================================
    void finish()
    {
        qgfuzz::drainMessages();

        // What a player's hands do at last: every key still held let go, bypassed or not, and then a block played.
        trace ("every key released");
        juce::MidiBuffer releases;
        for (auto [channel, note] : held.keys())
            releases.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), 0);
        runBlock (releases);
        bypassed = false;
        runBlock ({});

        if (! instrument.isSilent())
            qgfuzz::fail ("left sounding after every key was released: " + instrument.describe());

        // Then a release of every key of every channel, a channel per block, as a host's panic sends it.
        for (int ch = 1; ch <= 16; ++ch)
        {
            juce::MidiBuffer panic;
            for (int note = 0; note < 128; ++note)
                panic.addEvent (juce::MidiMessage::noteOff (ch, note, (juce::uint8) 0), note);
            runBlock (panic);
        }
    }

    FuzzedDataProvider& in;
    QuellgradeAudioProcessor processor;
    juce::AudioBuffer<float> audio { 2, blockSize };
    qgfuzz::SoundingNotes instrument;
    qgfuzz::SoundingNotes held; // the keys the input holds
    testsupport::InstrumentModel model;
    HeldWheels instrumentWheels, playerWheels;
    // Each keyboard's pedals as played, and while bypassed which channels were lent as it started (MPE only).
    PedalTable keyboardPedals, instrumentPedals;
    LentChannels lentChannels;
    bool lendingInMpe = false, givingBackNextKeyValues = false;
    std::vector<std::pair<int, int>> pressed;
    juce::Array<korvel::Scale> scales;
    int waits = 0;
    bool bypassed = false, lastBlockBypassed = false;
};

// Every session builds its own processor; the shared look-and-feel is kept alive in between.
std::unique_ptr<juce::SharedResourcePointer<korvel::LookAndFeel_Korvel>> lookAndFeel;

void initialise()
{
    lookAndFeel = std::make_unique<juce::SharedResourcePointer<korvel::LookAndFeel_Korvel>>();
}

void tearDown()
{
    lookAndFeel.reset();
}

void run (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);
    {
        Session session (input);
        session.play();
    }
    qgfuzz::drainMessages();
}
} // namespace

QG_FUZZ_TARGET (midi_chain, initialise, run, tearDown);
